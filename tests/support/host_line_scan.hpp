// One host line through a controller's host command scanner over the
// recording operations. The line is copied into a buffer of exactly its size,
// so reading past its terminating zero is caught by the address sanitizer.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "recording_ops.hpp"

struct ScannedLine {
    std::vector<std::string> calls; // after the rx_data() that comes first
    std::string buffer;             // the line buffer afterwards, terminator included
};

// `scan` is the scanner's entry, called as scan(ops, port, line).
template <class Scan>
ScannedLine scan_host_line(Scan scan, const std::string& line) {
    const std::size_t size = line.size() + 1;
    auto buffer = std::make_unique<char[]>(size);
    std::memcpy(buffer.get(), line.data(), size); // copies the terminator too
    RecordingOps ops;
    scan(ops, RecordingOps::kPort, buffer.get());

    EXPECT_EQ(ops.foreign_ports, 0);
    ScannedLine out;
    if (ops.calls.empty() || ops.calls.front() != "rx_data()") {
        ADD_FAILURE() << "rx_data did not come first";
    } else {
        out.calls.assign(ops.calls.begin() + 1, ops.calls.end());
    }
    out.buffer.assign(buffer.get(), size);
    return out;
}
