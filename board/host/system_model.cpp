/*
 * Answers the few addresses named in the layout, and ends the run on a reset or a jump, calling
 * the owner's callback before the kernel halts.
 */
#include "board/host/system_model.hpp"

namespace board::host {

std::uint32_t SystemModel::do_read_word(std::uint32_t address) {
    // An address the layout does not name reads as all ones.
    return address == layout_.bootloader_vector ? layout_.bootloader_entry : 0xFFFFFFFF;
}

std::uint8_t SystemModel::do_read_byte(std::uint32_t address) {
    return address == layout_.bootloader_version ? layout_.version : 0xFF;
}

void SystemModel::do_write_word(std::uint32_t address, std::uint32_t value) {
    if (address == layout_.last_ram_word) last_ram_word_ = value;
}

void SystemModel::do_system_reset() {
    on_reset_();
    ctl_.halt("system reset");
}

void SystemModel::do_call(std::uint32_t address) {
    // Only the exact bootloader entry counts; another target halts without the callback.
    if (address != layout_.bootloader_entry) {
        ctl_.halt("jump outside the image");
        return;
    }
    on_bootloader_();
    ctl_.halt("system bootloader");
}

} // namespace board::host
