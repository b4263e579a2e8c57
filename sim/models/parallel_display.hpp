// The three-channel pod's graphic display as a person sees it: one
// controller chip of 128 visible columns by 64 rows on an 8-bit parallel
// bus. The chip takes the byte on the data pins at the rising edge of the
// write strobe while selected, as a command or as data by the command/data
// line; while the read strobe is low it drives its status byte onto the
// data pins (bit 5: display off). It takes the same commands as each chip
// of the four-channel pod's panel, and is mounted the same way up.
#pragma once
#include <cstdint>

#include "board/host/gpio_model.hpp"
#include "sim/models/display_panel.hpp"

namespace sim {

struct ParallelBusWiring {
    board::Pin data[8]; // bit 0 first
    board::Pin write;
    board::Pin read;
    board::Pin command_data;
    board::Pin select;
    board::Pin reset;
};

class ParallelDisplay final : public board::host::PinListener, public Glass {
  public:
    static constexpr int kWidth = 128;
    static constexpr int kHeight = 64;

    ParallelDisplay(board::host::GpioModel& gpio, const ParallelBusWiring& w);
    ParallelDisplay(const ParallelDisplay&) = delete;
    ParallelDisplay& operator=(const ParallelDisplay&) = delete;

    void on_pin_change(board::Pin pin, bool high) override;
    bool dark(int x, int row) const override;

    DisplayChip& chip() { return chip_; }
    const DisplayChip& chip() const { return chip_; }
    std::uint64_t status_reads() const { return status_reads_; }

  private:
    std::uint8_t bus_byte() const;
    void drive_status();
    void release_bus();

    board::host::GpioModel& gpio_;
    ParallelBusWiring wiring_;
    int data_shift_ = -1; // the data lines as bits shift..shift+7 of one port, or -1
    DisplayChip chip_;
    std::uint64_t status_reads_ = 0;
};

} // namespace sim
