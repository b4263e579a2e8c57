// An SPI master of a host MCU and the devices that hang on its bus. The
// firmware selects a device with a GPIO pin of its own (low active); the
// model hears that pin and clocks each DMA byte through the selected devices
// at the bus clock, so the DMA stays busy for as long as the real transfer.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "board/host/gpio_model.hpp"
#include "board/periph.hpp"
#include "sim/event_queue.hpp"

namespace board::host {

// A chip on an SPI bus, seen byte by byte.
class SpiDevice {
  public:
    // Chip select went active (low) or inactive.
    virtual void select(bool active) = 0;
    // One byte clocked in both directions; returns what the chip drives on MISO.
    virtual std::uint8_t exchange(std::uint8_t mosi) = 0;

  protected:
    ~SpiDevice() = default;
};

class SpiModel final : public Spi, public PinListener, private sim::EventHandler {
  public:
    // SPI1 on APB2 (60 MHz) with the prescaler at 256.
    static constexpr std::uint32_t kDefaultBusHz = 60'000'000 / 256;

    explicit SpiModel(sim::EventQueue& clock, std::uint32_t bus_hz = kDefaultBusHz);
    ~SpiModel();
    SpiModel(const SpiModel&) = delete;
    SpiModel& operator=(const SpiModel&) = delete;

    // Hangs `device` on the bus behind `chip_select`, a pin of `gpio`.
    void attach(SpiDevice& device, GpioModel& gpio, Pin chip_select);

    void on_pin_change(Pin pin, bool high) override;

    std::uint32_t bus_hz() const { return bus_hz_; }
    bool enabled() const { return enabled_; }
    // Virtual time a transfer of `length` bytes keeps the bus.
    sim::Nanos transfer_time(std::size_t length) const { return byte_done(length); }
    // Transfers the firmware started while the SPI was disabled or a transfer
    // was still running; the hardware would not have moved them.
    unsigned rejected_transfers() const { return rejected_; }

  private:
    struct Attached {
        SpiDevice* device;
        Pin chip_select;
        bool selected;
    };

    void do_dma_transfer(const std::uint8_t* tx, std::uint8_t* rx, std::size_t length) override;
    bool do_dma_busy() override { return busy_; }
    void do_enable(bool on) override { enabled_ = on; }
    void on_event(std::uint64_t generation) override;
    // Time from the start of a transfer until byte `count` has been clocked.
    sim::Nanos byte_done(std::size_t count) const;

    sim::EventQueue& clock_;
    std::uint32_t bus_hz_;
    std::vector<Attached> devices_;
    bool enabled_ = false;
    bool busy_ = false;
    const std::uint8_t* tx_ = nullptr;
    std::uint8_t* rx_ = nullptr;
    std::size_t length_ = 0;
    std::size_t done_ = 0;
    sim::Nanos start_ = 0;
    std::uint64_t generation_ = 0;
    unsigned rejected_ = 0;
};

} // namespace board::host
