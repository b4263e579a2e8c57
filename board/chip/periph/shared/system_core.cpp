#include "periph/shared/system_core.hpp"

namespace board::chip {

std::uint32_t CortexSystemCore::do_read_word(std::uint32_t address) {
    return *reinterpret_cast<const volatile std::uint32_t*>(static_cast<std::uintptr_t>(address));
}

std::uint8_t CortexSystemCore::do_read_byte(std::uint32_t address) {
    return *reinterpret_cast<const volatile std::uint8_t*>(static_cast<std::uintptr_t>(address));
}

void CortexSystemCore::do_write_word(std::uint32_t address, std::uint32_t value) {
    *reinterpret_cast<volatile std::uint32_t*>(static_cast<std::uintptr_t>(address)) = value;
}

void CortexSystemCore::do_system_reset() {
#if defined(__arm__)
    asm volatile("dsb" ::: "memory");
#endif
    aircr_ = reset_request(aircr_);
#if defined(__arm__)
    asm volatile("dsb" ::: "memory");
#endif
    for (;;) {
    }
}

// The address is an entry point as a vector table holds it (Thumb bit set).
void CortexSystemCore::do_call(std::uint32_t address) {
    reinterpret_cast<void (*)()>(static_cast<std::uintptr_t>(address))();
}

} // namespace board::chip
