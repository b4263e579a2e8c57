// The parts of the board the emulated netduino2 does not have. Each behaves
// as the real part's absence does on the real board: outputs go nowhere and
// read back as driven, inputs read their pull (low when floating), nothing
// answers on the SPI bus (its data line idles high, so an EEPROM reads
// blank), the converters and the stepper clock never run and the USB cable
// is never plugged in.
#pragma once
#include <cstdint>
#include <cstring>

#include "board/periph.hpp"
#include "board/usb.hpp"

namespace board::chip::qemu {

class AbsentGpio final : public board::Gpio {
  private:
    static int index(Pin p) { return p.port - 'A'; }
    void do_mode(Pin p, PinMode m) override {
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << p.num);
        if (m == PinMode::output) {
            output_[index(p)] |= bit;
        } else {
            output_[index(p)] &= static_cast<std::uint16_t>(~bit);
            if (m == PinMode::input_pull_up)
                pulled_up_[index(p)] |= bit;
            else
                pulled_up_[index(p)] &= static_cast<std::uint16_t>(~bit);
        }
    }
    void do_write(Pin p, bool high) override {
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << p.num);
        if (high)
            level_[index(p)] |= bit;
        else
            level_[index(p)] &= static_cast<std::uint16_t>(~bit);
    }
    bool do_read(Pin p) override {
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << p.num);
        const std::uint16_t source =
            (output_[index(p)] & bit) ? level_[index(p)] : pulled_up_[index(p)];
        return (source & bit) != 0;
    }
    void do_write_port(char port, std::uint16_t keep, std::uint16_t value) override {
        const int i = port - 'A';
        level_[i] = static_cast<std::uint16_t>((level_[i] & keep) | (value & ~keep));
    }

    std::uint16_t output_[kPorts]{};
    std::uint16_t level_[kPorts]{};
    std::uint16_t pulled_up_[kPorts]{};
};

class AbsentSpi final : public board::Spi {
  private:
    void do_dma_transfer(const std::uint8_t*, std::uint8_t* rx, std::size_t length) override {
        if (rx != nullptr) std::memset(rx, 0xFF, length);
    }
    bool do_dma_busy() override { return false; }
    void do_enable(bool) override {}
};

class AbsentAdc final : public board::Adc {
  private:
    void do_start_circular(std::uint16_t*, std::size_t) override {}
};

class AbsentTimer final : public board::Timer {
  private:
    void do_start(std::uint32_t, std::uint16_t, std::uint16_t) override {}
    void do_set_period(std::uint16_t) override {}
    void do_attach_irq(IrqHandler, void*) override {}
    std::uint32_t do_update_count() override { return 0; }
    void do_interrupt_at(std::uint32_t) override {}
    void do_interrupt_off() override {}
};

class AbsentUsb final : public board::UsbDevice {
  private:
    void do_start(UsbClass&, UsbDescriptors&) override {}
    void do_ep_open(std::uint8_t, std::uint16_t, UsbEpType) override {}
    void do_ep_close(std::uint8_t) override {}
    void do_ep_transmit(std::uint8_t, const std::uint8_t*, std::uint16_t) override {}
    void do_ep_prepare_rx(std::uint8_t, std::uint8_t*, std::uint16_t) override {}
    std::uint16_t do_ep_rx_count(std::uint8_t) override { return 0; }
    void do_ctl_send_data(const std::uint8_t*, std::uint16_t) override {}
    void do_ctl_prepare_rx(std::uint8_t*, std::uint16_t) override {}
    void do_ctl_stall() override {}
    void do_sof_enable(bool) override {}
};

} // namespace board::chip::qemu
