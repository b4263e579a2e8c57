/*
 * Turns a grid of dark and light cells into an 8-bit greyscale PNG without compressing it.
 * encode_png() builds the pixel rows first, wraps them in a zlib stream and packs that into
 * chunks, each with its own checksum; write_png() puts the result in a file. Chunk numbers are
 * written most significant byte first, while the deflate block lengths are least significant byte
 * first.
 */
#include "sim/models/png_image.hpp"

#include <array>
#include <fstream>

namespace sim {

namespace {

// Passing an earlier result as crc continues that checksum, as the inversion at the start undoes
// the one at the end.
std::uint32_t crc32(const std::uint8_t* data, std::size_t n, std::uint32_t crc = 0) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::uint32_t adler32(const std::vector<std::uint8_t>& data) {
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t byte : data) {
        // Reducing at each byte keeps both sums below 65521, so each fits its 16-bit half.
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return (b << 16) | a;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void chunk(std::vector<std::uint8_t>& out, const char* type,
           const std::vector<std::uint8_t>& body) {
    put32(out, static_cast<std::uint32_t>(body.size()));
    // The checksum covers the type and the body but not the length, so these two are joined first.
    std::vector<std::uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put32(out, crc32(typed.data(), typed.size()));
}

// A zlib stream of stored deflate blocks.
std::vector<std::uint8_t> zlib_stored(const std::vector<std::uint8_t>& raw) {
    std::vector<std::uint8_t> z = {0x78, 0x01};
    std::size_t at = 0;
    // A stored block's length has 16 bits, hence the limit of 65535. 70000 bytes become a block of
    // 65535 and a last one of 4465; empty input still yields one last block, which the stream
    // needs.
    do {
        const std::size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
        const bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n & 0xFF));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        z.push_back(static_cast<std::uint8_t>(~n & 0xFF));
        z.push_back(static_cast<std::uint8_t>((~n >> 8) & 0xFF));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                 raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
    } while (at < raw.size());
    put32(z, adler32(raw));
    return z;
}

} // namespace

std::vector<std::uint8_t> encode_png(const std::vector<std::vector<std::uint8_t>>& rows,
                                     int scale) {
    if (scale < 1) scale = 1;
    const std::size_t h = rows.size();
    // The first row sets the width; shorter rows are filled up with light pixels and longer ones
    // cut.
    const std::size_t w = h == 0 ? 0 : rows[0].size();
    const std::uint32_t width = static_cast<std::uint32_t>(w) * static_cast<std::uint32_t>(scale);
    const std::uint32_t height = static_cast<std::uint32_t>(h) * static_cast<std::uint32_t>(scale);
    std::vector<std::uint8_t> raw;
    // A 128 by 64 grid at scale 4 takes (512 + 1) x 256 = 131328 bytes, one extra per line for the
    // filter.
    raw.reserve((width + 1) * height);
    for (const auto& row : rows)
        for (int r = 0; r < scale; ++r) {
            raw.push_back(0); // filter: none
            for (std::size_t x = 0; x < w; ++x)
                for (int c = 0; c < scale; ++c)
                    raw.push_back(x < row.size() && row[x] ? kPngDark : kPngLight);
        }
    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> ihdr;
    put32(ihdr, width);
    put32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 0, 0, 0, 0}); // 8-bit grey, deflate, no interlace
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", zlib_stored(raw));
    chunk(png, "IEND", {});
    return png;
}

bool write_png(const std::string& path, const std::vector<std::vector<std::uint8_t>>& rows,
               int scale) {
    const std::vector<std::uint8_t> png = encode_png(rows, scale);
    // An existing file is emptied here, after the encoding is done.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) return false;
    f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(f);
}

} // namespace sim
