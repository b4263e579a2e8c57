// The benchmark build of the netduino2 board: the V24 USART wrapped so that
// the time from a line's last received byte (its CR or LF) to the first
// chunk of the reply handed to the transmitter is measured on the core clock
// and written to the emulator's console through semihosting. Under
// `-icount shift=0` the emulator runs one instruction a nanosecond of
// virtual time, so the core-clock count converts to instructions.
#pragma once
#include <cstdint>

#include "board/periph.hpp"
#include "cortex_m/core_regs.hpp"
#include "cortex_m/ctl_chip.hpp"

namespace board::chip::qemu {

class LineLatencyProbe final : public board::Usart {
  public:
    LineLatencyProbe(ChipCtl& ctl, board::Usart& inner, std::uint32_t core_hz)
        : ctl_(ctl), inner_(inner), core_hz_(core_hz) {}

  private:
    // Core clock cycles since the kernel's tick started.
    std::uint64_t cycles() const {
        for (;;) {
            const CTL_TIME_t before = ctl_.ctl_get_current_time();
            const std::uint32_t load = systick().LOAD;
            const std::uint32_t val = systick().VAL;
            // A wrap the handler has not yet counted (this may run in a
            // handler of the tick's own priority).
            const bool wrapped = (scb().ICSR & (1u << 26)) != 0;
            if (ctl_.ctl_get_current_time() != before) continue;
            const std::uint64_t ticks = before + (wrapped ? 1u : 0u);
            return ticks * (load + 1u) + (load - val);
        }
    }
    static void console(const char* text) {
        register int op asm("r0") = 0x04; // SYS_WRITE0
        register const char* arg asm("r1") = text;
        asm volatile("bkpt 0xAB" : : "r"(op), "r"(arg) : "memory");
    }
    void report(std::uint64_t delta) const {
        // Instructions at one a nanosecond: cycles x 1e9 / core_hz.
        const std::uint64_t instructions = delta * 1'000'000'000ull / core_hz_;
        char line[48] = "line to reply: ";
        char digits[21];
        int n = 0;
        std::uint64_t v = instructions;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        int at = 15;
        while (n > 0) line[at++] = digits[--n];
        const char tail[] = " instructions\n";
        for (const char* t = tail; *t != 0; ++t) line[at++] = *t;
        line[at] = 0;
        console(line);
    }

    void do_init(const UsartConfig& c) override { inner_.init(c); }
    void do_attach_irq(IrqHandler h, void* context) override { inner_.attach_irq(h, context); }
    bool do_rx_not_empty() override { return inner_.rx_not_empty(); }
    std::uint8_t do_read_data() override {
        const std::uint8_t byte = inner_.read_data();
        if (byte == '\r' || byte == '\n') {
            line_end_at_ = cycles();
            armed_ = true;
        }
        return byte;
    }
    bool do_dma_tx_enabled() override { return inner_.dma_tx_enabled(); }
    void do_dma_tx_start(const std::uint8_t* data, std::uint16_t length) override {
        if (armed_) {
            armed_ = false;
            report(cycles() - line_end_at_);
        }
        inner_.dma_tx_start(data, length);
    }

    ChipCtl& ctl_;
    board::Usart& inner_;
    std::uint32_t core_hz_;
    std::uint64_t line_end_at_ = 0;
    bool armed_ = false;
};

} // namespace board::chip::qemu
