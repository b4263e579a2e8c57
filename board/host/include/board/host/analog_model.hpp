// The converters of a host MCU: DAC channels that remember their code and
// tell the model behind them, sigma-delta converters fed by a source of
// readings, and a continuously converting ADC that interrupts when its
// result changes (see board/analog.hpp for why that is enough).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "board/analog.hpp"
#include "board/host/ctl_host.hpp"
#include "sim/event_queue.hpp"

namespace board::host {

class DacModel final : public Dac {
  public:
    using Listener = std::function<void(std::uint16_t code)>;
    bool enabled() const { return enabled_; }
    std::uint16_t code() const { return code_; }
    // Called with every code written while the channel is enabled.
    void listen(Listener l) { listener_ = std::move(l); }

  private:
    void do_enable() override {
        enabled_ = true;
        if (listener_) listener_(code_);
    }
    void do_write(std::uint16_t code) override;

    bool enabled_ = false;
    std::uint16_t code_ = 0;
    Listener listener_;
};

// The readings come from `source` (channel number to signed reading). An
// injected conversion's results are in the buffer when start_injected
// returns; the chip's DMA delivers them a conversion time later, long before
// the image reads them. The regular channel's result is published at its
// start and whenever the world calls `refresh` (the inputs changed).
class SdadcModel final : public Sdadc {
  public:
    using Source = std::function<std::int16_t(std::uint8_t channel)>;
    void set_source(Source s) { source_ = std::move(s); }
    void refresh();
    bool calibrated() const { return calibrated_; }

  private:
    void do_init_and_calibrate() override { calibrated_ = true; }
    void do_set_injected_dma(std::int16_t* buffer, std::uint8_t first_channel,
                             std::size_t count) override;
    void do_start_injected() override;
    void do_start_regular_continuous(std::int16_t* result, std::uint8_t channel) override;
    std::int16_t read(std::uint8_t channel) const { return source_ ? source_(channel) : 0; }

    Source source_;
    bool calibrated_ = false;
    std::int16_t* injected_buffer_ = nullptr;
    std::uint8_t injected_first_ = 0;
    std::size_t injected_count_ = 0;
    std::int16_t* regular_result_ = nullptr;
    std::uint8_t regular_channel_ = 0;
};

class ContinuousAdcModel final : public ContinuousAdc, private sim::EventHandler {
  public:
    // 55.5 sampling plus 12.5 conversion cycles of a 12 MHz converter clock.
    static constexpr sim::Nanos kConversion = 5667;

    ContinuousAdcModel(HostCtl& kernel, sim::EventQueue& clock) : kernel_(kernel), clock_(clock) {}
    ContinuousAdcModel(const ContinuousAdcModel&) = delete;
    ContinuousAdcModel& operator=(const ContinuousAdcModel&) = delete;
    ~ContinuousAdcModel() { clock_.forget(*this); }

    // The voltage on the input as a 12-bit result.
    void set_input(std::uint16_t value);
    std::uint16_t input() const { return input_; }
    bool running() const { return handler_ != nullptr; }
    std::uint64_t interrupts() const { return interrupts_; }

  private:
    void do_start_continuous(std::uint8_t channel, IrqHandler h, void* context) override;
    std::uint16_t do_read_data() override { return input_; }
    void arm();
    void on_event(std::uint64_t generation) override;

    HostCtl& kernel_;
    sim::EventQueue& clock_;
    IrqHandler handler_ = nullptr;
    void* context_ = nullptr;
    std::uint16_t input_ = 0;
    std::uint16_t delivered_ = 0xFFFF; // no result delivered yet
    bool armed_ = false;
    std::uint64_t generation_ = 0;
    std::uint64_t interrupts_ = 0;
};

} // namespace board::host
