#include "bootloader.hpp"

#include <cstdio>

#include "board5x.hpp"
#include "controller5x.hpp"

namespace controller5x {

namespace {
void plain_output(board::Gpio& g, board::Pin p) { g.mode(p, board::PinMode::output); }
} // namespace

void Bootloader::usart1_off() { plain_output(c_.gpio, pins::Usart1Rx); }
void Bootloader::usart3_off() {
    for (board::Pin p : pins::Usart3Rx) plain_output(c_.gpio, p);
}
void Bootloader::can_off() { plain_output(c_.gpio, pins::CanRx); }
void Bootloader::usb_off() {
    for (board::Pin p : pins::UsbData) plain_output(c_.gpio, p);
}

void Bootloader::bootloader(Port stream, char mode) {
    board::SystemCore& core = c_.core;
    sys_bootloader = core.read_word(pins::kSysBootloaderVector);
    const std::uint8_t version = core.read_byte(pins::kSysBootloaderVersion);
    char line[32];
    std::snprintf(line, sizeof line, "System bootloader V%d.%d\n", version >> 4, version & 0x0F);
    velk::stream_tx_puts(stream, line);
    if (mode == 'S') {
        usart1_off();
        can_off();
        usb_off();
    } else if (mode == 'U') {
        usart1_off();
        usart3_off();
        can_off();
    }
    // Now plus 100 ticks, so the version line can leave.
    c_.ctl.ctl_timeout_wait(c_.ctl.ctl_get_current_time() + 100);
    core.call(sys_bootloader);
}

void Bootloader::reboot(int) {
    c_.ctl.ctl_global_interrupts_set(0);
    c_.core.write_word(pins::kLastRamWord, 0);
    c_.core.system_reset();
}

} // namespace controller5x
