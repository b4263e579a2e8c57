// What a controller machine keeps of its cables across power cycles: the
// faults of each serial link (acting where the link meets the chip's USART)
// and whether the USB cable is plugged in.
#pragma once
#include <array>
#include <cstddef>

#include "board/host/usart_model.hpp"
#include "board/host/usb_model.hpp"
#include "sim/line_faults.hpp"

namespace sim {

template <std::size_t Usarts>
class ControllerLinks {
  public:
    LineFaults& faults(std::size_t usart) { return faults_[usart]; }
    bool usb_plugged() const { return usb_plugged_; }

    // A new chip: its USARTs meet the links' faults, its USB the cable.
    void fit(std::array<board::host::UsartModel, Usarts>& usart) {
        for (std::size_t n = 0; n < Usarts; ++n) usart[n].set_faults(&faults_[n]);
    }
    void plug_in(board::host::UsbModel& usb) const {
        if (usb_plugged_) usb.attach();
    }
    // `usb`: the powered chip's, or null.
    void set_usb_plugged(bool plugged, board::host::UsbModel* usb) {
        usb_plugged_ = plugged;
        if (usb == nullptr) return;
        if (plugged)
            usb->attach();
        else
            usb->detach();
    }

  private:
    std::array<LineFaults, Usarts> faults_{};
    bool usb_plugged_ = true;
};

} // namespace sim
