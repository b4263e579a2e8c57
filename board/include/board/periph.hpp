// The peripherals an image reaches, named as on the chip. Each is a seam:
// a plain public function checks its arguments and calls the hook that the
// backend (a model in the world, or a chip driver) implements.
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

// A timer whose update interrupt comes every (prescaler + 1) x period cycles
// of its input clock.
//
// Withholding idle interrupts. A stepper clock interrupts every few tens of
// microseconds although most of its interrupts only count a delay down, or
// find nothing moving at all. The firmware may tell the timer which coming
// update interrupts it does not need delivered; the timer keeps counting, so
// its phase never changes, and the firmware learns afterwards how many update
// events passed undelivered. A chip's timer simply keeps interrupting: there
// the hooks do nothing and `take_withheld` returns 0, so firmware written to
// this contract behaves the same on every backend.
//
// The contract, in terms of the timer's update events U1, U2, ... (the times
// the counter reloads; they depend only on start and set_period):
// - skip(n): of the update events after now, the first n are withheld and the
//   (n+1)th is delivered at the time it has anyway. Replaces any earlier
//   skip or suspension. The skip is used up by that delivery; after it every
//   event is delivered again until the next skip or suspension. skip(0)
//   withholds nothing.
// - suspend_until_kick(): every update event after now is withheld until
//   kick() (or start()).
// - kick(): ends a skip or suspension: the first update event after now is
//   delivered, at its own time. Does nothing when nothing is withheld.
// - take_withheld(): how many update events have been withheld since the
//   last call (events at exactly now that are still to come count later).
//   A handler that does the work of one interrupt adds this count, so n
//   withheld events plus one delivered one do the work of n + 1 interrupts.
// - start() ends any withholding and discards the count.
// - An event "after now" is one whose time lies after the present moment, or
//   at it and not yet delivered or counted.
// The firmware may withhold only interrupts whose whole effect it can replay
// from the count. For the stepping engine that means:
// - after a pass, the next min(delay) interrupts of the moving motors only
//   count every delay down: skip(min delay);
// - except right after a step of a motor that is seeking its vane: a seek
//   reacts to the sensor on the first interrupt after the step that changed
//   it, so that one is delivered (skip(0)) and the skip starts from it;
// - no motor moving (every pos == goal): suspend_until_kick();
// - anything that changes the motor records from outside the engine
//   (starting a move, motor_goto, a seek, motor_stop) masks the interrupts,
//   applies take_withheld() to the records as the engine would (count the
//   moving motors' delays down), makes its change, calls kick(), unmasks.
// All four may be called from tasks and from interrupt handlers.
class Timer {
  public:
    void start(std::uint32_t input_clock_hz, std::uint16_t prescaler, std::uint16_t period) {
        if (period != 0 && input_clock_hz != 0) do_start(input_clock_hz, prescaler, period);
    }
    // Writes the period register while the timer runs; it takes effect at
    // once (no preload) and the counter keeps counting: a period at or below
    // the running count is met only after the counter has run through its
    // full 16-bit range.
    void set_period(std::uint16_t period) {
        if (period != 0) do_set_period(period);
    }
    void attach_irq(IrqHandler h, void* context) { do_attach_irq(h, context); }

    void skip(std::uint32_t n) { do_skip(n); }
    void suspend_until_kick() { do_suspend_until_kick(); }
    void kick() { do_kick(); }
    std::uint32_t take_withheld() { return do_take_withheld(); }

  protected:
    ~Timer() = default;
    virtual void do_start(std::uint32_t input_clock_hz, std::uint16_t prescaler,
                          std::uint16_t period) = 0;
    virtual void do_set_period(std::uint16_t period) = 0;
    virtual void do_attach_irq(IrqHandler h, void* context) = 0;
    // A chip's timer delivers every interrupt.
    virtual void do_skip(std::uint32_t /*n*/) {}
    virtual void do_suspend_until_kick() {}
    virtual void do_kick() {}
    virtual std::uint32_t do_take_withheld() { return 0; }
};

} // namespace board
