// A USART of a host MCU: the transmit DMA feeds a wire lane; bytes from the
// peer's lane land in the data register and raise the port's interrupt.
#pragma once
#include "board/host/ctl_host.hpp"
#include "board/periph.hpp"
#include "sim/line_faults.hpp"
#include "sim/wire.hpp"

namespace board::host {

class UsartModel final : public Usart, public sim::ByteSink, private sim::EventHandler {
  public:
    UsartModel(HostCtl& kernel, sim::EventQueue& clock)
        : kernel_(kernel), tx_(clock), clock_(clock) {}
    ~UsartModel() { clock_.forget(*this); }

    // The lane this USART transmits on; connect its sink to the peer.
    sim::Lane& tx_lane() { return tx_; }
    void on_byte(std::uint8_t byte) override;
    bool initialised() const { return initialised_; }
    const UsartConfig& config() const { return config_; }
    unsigned overruns() const { return overruns_; }

    // The faults of the link on this port, acting on both directions (the
    // owner keeps them across power cycles); nullptr: a clean link.
    void set_faults(sim::LineFaults* faults) { faults_ = faults; }
    // The peer holds the line low for `duration`: the chip reads one zero
    // frame (with a framing error) and nothing more until the line is idle.
    void receive_break(sim::Nanos duration);

  private:
    void do_init(const UsartConfig& c) override;
    void do_attach_irq(IrqHandler h, void* context) override {
        irq_ = h;
        irq_context_ = context;
    }
    bool do_rx_not_empty() override { return rx_full_; }
    std::uint8_t do_read_data() override {
        rx_full_ = false;
        return data_;
    }
    bool do_dma_tx_enabled() override { return dma_enabled_; }
    void do_dma_tx_start(const std::uint8_t* data, std::uint16_t length) override;
    void on_event(std::uint64_t arg) override;
    void take(std::uint8_t byte);
    sim::Nanos send_through_faults(const std::uint8_t* data, std::uint16_t length);

    HostCtl& kernel_;
    sim::Lane tx_;
    sim::EventQueue& clock_;
    UsartConfig config_{};
    bool initialised_ = false;
    IrqHandler irq_ = nullptr;
    void* irq_context_ = nullptr;
    std::uint8_t data_ = 0;
    bool rx_full_ = false;
    bool dma_enabled_ = false;
    std::uint64_t dma_generation_ = 0;
    unsigned overruns_ = 0;
    sim::LineFaults* faults_ = nullptr;
};

} // namespace board::host
