// A transmit-only SPI master of a host MCU sending 16-bit words, and the
// chips behind it. The firmware selects a chip with a GPIO pin of its own
// (low active); each word takes its sixteen clock periods on the bus and
// reaches every selected chip when its last bit has been clocked.
#pragma once
#include <cstdint>
#include <vector>

#include "board/host/gpio_model.hpp"
#include "board/spi_word.hpp"
#include "sim/event_queue.hpp"

namespace board::host {

class SpiWordDevice {
  public:
    virtual void select(bool active) = 0;
    virtual void word(std::uint16_t value) = 0;

  protected:
    ~SpiWordDevice() = default;
};

class SpiWordModel final : public SpiWord, public PinListener, private sim::EventHandler {
  public:
    // The bus clock before the divider (APB2 at 72 MHz).
    static constexpr std::uint32_t kInputHz = 72'000'000;

    explicit SpiWordModel(sim::EventQueue& clock) : clock_(clock) {}
    SpiWordModel(const SpiWordModel&) = delete;
    SpiWordModel& operator=(const SpiWordModel&) = delete;
    ~SpiWordModel() { clock_.forget(*this); }

    void attach(SpiWordDevice& device, GpioModel& gpio, Pin chip_select);
    void on_pin_change(Pin pin, bool high) override;

    bool initialised() const { return initialised_; }
    const SpiWordConfig& config() const { return config_; }
    sim::Nanos word_time() const;

  private:
    struct Attached {
        SpiWordDevice* device;
        Pin chip_select;
        bool selected;
    };
    void do_init(const SpiWordConfig& c) override {
        config_ = c;
        initialised_ = true;
    }
    void do_write(std::uint16_t word) override;
    bool do_busy() override { return busy_; }
    void on_event(std::uint64_t generation) override;

    sim::EventQueue& clock_;
    SpiWordConfig config_{};
    bool initialised_ = false;
    std::vector<Attached> devices_;
    bool busy_ = false;
    std::uint16_t shifting_ = 0;
    std::uint64_t generation_ = 0;
};

} // namespace board::host
