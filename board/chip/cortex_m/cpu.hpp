// The few core instructions the kernel needs, as inline functions.
#pragma once
#include <cstdint>

namespace board::chip::cpu {

inline std::uint32_t primask() {
    std::uint32_t v;
    asm volatile("mrs %0, primask" : "=r"(v));
    return v;
}
inline void disable_irqs() { asm volatile("cpsid i" ::: "memory"); }
inline void enable_irqs() { asm volatile("cpsie i\n isb" ::: "memory"); }
inline std::uint32_t ipsr() {
    std::uint32_t v;
    asm volatile("mrs %0, ipsr" : "=r"(v));
    return v;
}
inline void wait_for_interrupt() { asm volatile("wfi" ::: "memory"); }
inline void barrier() { asm volatile("dsb\n isb" ::: "memory"); }

// Masks interrupts for its lifetime and gives the caller's mask back.
class Critical {
  public:
    Critical() : was_masked_(primask() != 0) { disable_irqs(); }
    ~Critical() {
        if (!was_masked_) enable_irqs();
    }
    Critical(const Critical&) = delete;
    Critical& operator=(const Critical&) = delete;

  private:
    bool was_masked_;
};

} // namespace board::chip::cpu
