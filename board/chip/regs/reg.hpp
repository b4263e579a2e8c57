// What every register map is made of: 32- and 16-bit volatile registers and
// the one cast from a peripheral's base address to its typed block.
#pragma once
#include <cstdint>

namespace board::chip {

using Reg32 = volatile std::uint32_t;
using Reg16 = volatile std::uint16_t;
using Reg8 = volatile std::uint8_t;

template <class Block>
Block& block_at(std::uintptr_t base) {
    return *reinterpret_cast<Block*>(base);
}

} // namespace board::chip
