// The line scanners' fuzzers scan a copy of the input in a buffer of exactly
// its size and a zero byte, so that reading or writing past the line is
// caught by the sanitizer, and scan it twice: a scanner keeps no state
// between lines and reads nothing it did not set, so both runs make the
// same calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

template <class Ops, class Scan>
Ops scan_copy(const std::uint8_t* data, std::size_t size, Scan scan) {
    std::vector<char> line(data, data + size);
    line.push_back('\0');
    Ops ops;
    scan(ops, line.data());
    return ops;
}
