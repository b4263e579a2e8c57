// The overwrite-oldest text ring behind the syslog.
#pragma once
#include <cstdint>

#include "board/ctl.hpp"

namespace velk {

struct fifo_buf {
    board::CTL_MUTEX_t mutex;
    std::uint8_t* start;
    std::uint8_t* read;
    std::uint8_t* write;
    std::uint8_t* last;
    std::uint16_t size;
    std::uint16_t free;
    std::uint32_t lines; // CR and LF bytes ever written
    board::Ctl* kernel;  // set with `start` before fifo_init
};

int fifo_init(fifo_buf* f, std::uint16_t size);
int fifo_puts(fifo_buf* f, const char* text);
// Copies the ring's text, oldest first, into `out` (at most n - 1 bytes, zero
// terminated); returns the number of bytes copied. Used to show the syslog.
std::uint16_t fifo_copy(const fifo_buf* f, char* out, std::uint16_t n);

} // namespace velk
