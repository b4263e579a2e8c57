// The peripherals an image reaches, named as on the chip. Each is a seam:
// a plain public function checks its arguments and calls the hook that the
// platform (a model in the world, or a chip driver) implements.
#pragma once
#include <cstddef>
#include <cstdint>

namespace board {

using IrqHandler = void (*)(void* context);

// A pin as the chip names it: port letter and pin number.
struct Pin {
    char port;
    std::uint8_t num;
    constexpr bool operator==(const Pin&) const = default;
};

// The pins by port. A pin map takes them all with `using namespace board::ports;`.
namespace ports {
constexpr Pin PA(std::uint8_t n) { return {'A', n}; }
constexpr Pin PB(std::uint8_t n) { return {'B', n}; }
constexpr Pin PC(std::uint8_t n) { return {'C', n}; }
constexpr Pin PD(std::uint8_t n) { return {'D', n}; }
constexpr Pin PE(std::uint8_t n) { return {'E', n}; }
constexpr Pin PF(std::uint8_t n) { return {'F', n}; }
constexpr Pin PG(std::uint8_t n) { return {'G', n}; }
} // namespace ports
using namespace ports;

enum class PinMode : std::uint8_t { input, input_pull_down, input_pull_up, output, alternate };

class Gpio {
  public:
    static constexpr int kPorts = 9; // A to I
    void mode(Pin p, PinMode m) {
        if (valid(p)) do_mode(p, m);
    }
    void write(Pin p, bool high) {
        if (valid(p)) do_write(p, high);
    }
    bool read(Pin p) { return valid(p) && do_read(p); }
    // Writes a whole output port at once: the bits of `keep` stay, the rest
    // take `value` (a stepper's coil pattern).
    void write_port(char port, std::uint16_t keep, std::uint16_t value) {
        if (port >= 'A' && port < 'A' + kPorts) do_write_port(port, keep, value);
    }
    static constexpr bool valid(Pin p) {
        return p.port >= 'A' && p.port < 'A' + kPorts && p.num < 16;
    }

  protected:
    ~Gpio() = default;
    virtual void do_mode(Pin p, PinMode m) = 0;
    virtual void do_write(Pin p, bool high) = 0;
    virtual bool do_read(Pin p) = 0;
    virtual void do_write_port(char port, std::uint16_t keep, std::uint16_t value) = 0;
};

struct UsartConfig {
    std::uint32_t baud = 57600;
    std::uint8_t data_bits = 8;
    std::uint8_t stop_bits = 2;
    bool parity = false;
};

// A USART with interrupt reception and DMA transmission.
class Usart {
  public:
    void init(const UsartConfig& c) { do_init(c); }
    void attach_irq(IrqHandler h, void* context) { do_attach_irq(h, context); }
    // Receive data register and its not-empty flag.
    bool rx_not_empty() { return do_rx_not_empty(); }
    std::uint8_t read_data() { return do_read_data(); }
    // The DMA stream stays enabled while a chunk is being sent.
    bool dma_tx_enabled() { return do_dma_tx_enabled(); }
    void dma_tx_start(const std::uint8_t* data, std::uint16_t length) {
        if (data != nullptr && length != 0) do_dma_tx_start(data, length);
    }

  protected:
    ~Usart() = default;
    virtual void do_init(const UsartConfig& c) = 0;
    virtual void do_attach_irq(IrqHandler h, void* context) = 0;
    virtual bool do_rx_not_empty() = 0;
    virtual std::uint8_t do_read_data() = 0;
    virtual bool do_dma_tx_enabled() = 0;
    virtual void do_dma_tx_start(const std::uint8_t* data, std::uint16_t length) = 0;
};

// An SPI master with DMA in both directions. Chip select is a GPIO pin the
// firmware drives itself.
class Spi {
  public:
    // Starts a full-duplex transfer: `tx` may be null (0xFF is sent), `rx`
    // may be null (received bytes are discarded).
    void dma_transfer(const std::uint8_t* tx, std::uint8_t* rx, std::size_t length) {
        if (length != 0) do_dma_transfer(tx, rx, length);
    }
    bool dma_busy() { return do_dma_busy(); }
    void enable(bool on) { do_enable(on); }

  protected:
    ~Spi() = default;
    virtual void do_dma_transfer(const std::uint8_t* tx, std::uint8_t* rx, std::size_t length) = 0;
    virtual bool do_dma_busy() = 0;
    virtual void do_enable(bool on) = 0;
};

// An ADC converting its inputs continuously into a buffer by circular DMA.
class Adc {
  public:
    void start_circular(std::uint16_t* buffer, std::size_t channels) {
        if (buffer != nullptr && channels != 0) do_start_circular(buffer, channels);
    }

  protected:
    ~Adc() = default;
    virtual void do_start_circular(std::uint16_t* buffer, std::size_t channels) = 0;
};

// A stepper clock: a timer whose update events come every (prescaler + 1) x
// (period + 1) cycles of its input clock (the period is the auto-reload
// value: the counter counts from 0 up to it), and a 32-bit counter of those update
// events with one compare interrupt. The update events U1, U2, ... are the
// times the timer reloads; they depend only on start and set_period. The
// count is the number of them since start (it wraps after 2^32); the
// attached handler runs at the update event that brings the count to the
// compare value, so the firmware asks for the interrupt of the update it
// needs and learns from the count how many passed before it.
//
// On a chip the timer drives the counter: its update event is its trigger
// output, the counter a second timer clocked by that trigger (external clock
// mode 1), whose first compare channel raises the interrupt. Nothing counts
// or interrupts besides what the registers say.
//
// The host model does the same from the grid of update times: it keeps one
// pending world event, for the update the compare names, and works the count
// out from the time when it is read. Updates the firmware did not ask to see
// cost the host nothing, so an idle or slowly stepping clock runs fast.
class Timer {
  public:
    // Starts the timer and clears the count; the compare interrupt is off.
    void start(std::uint32_t input_clock_hz, std::uint16_t prescaler, std::uint16_t period) {
        if (period != 0 && input_clock_hz != 0) do_start(input_clock_hz, prescaler, period);
    }
    // Writes the period register while the timer runs; it takes effect at
    // once (no preload) and the counter keeps counting: a period below the
    // running count is met only after the counter has run through its full
    // 16-bit range.
    void set_period(std::uint16_t period) {
        if (period != 0) do_set_period(period);
    }
    void attach_irq(IrqHandler h, void* context) { do_attach_irq(h, context); }

    // Update events since start. An update at the present moment counts once
    // its interrupt has been raised, or once time has moved past it.
    std::uint32_t update_count() { return do_update_count(); }
    // The handler runs at the update event that brings the count to `count`
    // (replacing an earlier compare). A count already reached is met again
    // only after the counter wraps: whoever sets it reads the count afterwards
    // to see whether the update it asked for has already come.
    void interrupt_at(std::uint32_t count) { do_interrupt_at(count); }
    void interrupt_off() { do_interrupt_off(); }

  protected:
    ~Timer() = default;
    virtual void do_start(std::uint32_t input_clock_hz, std::uint16_t prescaler,
                          std::uint16_t period) = 0;
    virtual void do_set_period(std::uint16_t period) = 0;
    virtual void do_attach_irq(IrqHandler h, void* context) = 0;
    virtual std::uint32_t do_update_count() = 0;
    virtual void do_interrupt_at(std::uint32_t count) = 0;
    virtual void do_interrupt_off() = 0;
};

} // namespace board
