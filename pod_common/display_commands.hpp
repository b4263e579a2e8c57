// The page and column addressing both pods' display controllers take: the
// page (0 to 15), then bits 4 to 6 and bits 0 to 3 of the column.
#pragma once
#include <array>
#include <cstdint>

namespace pod {

constexpr std::array<std::uint8_t, 3> page_column_commands(std::uint8_t page, std::uint8_t column) {
    return {static_cast<std::uint8_t>(0xB0 + (page & 0x0F)),
            static_cast<std::uint8_t>(0x10 + ((column >> 4) & 0x07)),
            static_cast<std::uint8_t>(column & 0x0F)};
}

static_assert(page_column_commands(7, 12) == std::array<std::uint8_t, 3>{0xB7, 0x10, 0x0C});
static_assert(page_column_commands(2, 119) == std::array<std::uint8_t, 3>{0xB2, 0x17, 0x07});

} // namespace pod
