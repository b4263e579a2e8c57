// Writes a monochrome picture as a PNG a person can read: every pixel a
// square block of `scale` pixels, dark pixels dark grey on a light
// background, like the pod's glass. Stored (uncompressed) deflate blocks
// keep the writer small; any PNG reader takes them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// rows: top to bottom, each a row of 0 (light) or 1 (dark), all of one width.
std::vector<std::uint8_t> encode_png(const std::vector<std::vector<std::uint8_t>>& rows, int scale);
// Returns false when the file cannot be written.
bool write_png(const std::string& path, const std::vector<std::vector<std::uint8_t>>& rows,
               int scale);

inline constexpr std::uint8_t kPngDark = 0x20;
inline constexpr std::uint8_t kPngLight = 0xD8;

} // namespace sim
