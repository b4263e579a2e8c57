/*
 * Keeps the newest text in a fixed-size byte ring: fifo_puts writes and drops the oldest bytes
 * once the ring is full, and fifo_copy reads without consuming. The read and write pointers meet
 * both when the ring is empty and when it is full, so free is what tells the two apart.
 */
#include "velk/fifo.hpp"

namespace velk {

int fifo_init(fifo_buf* f, std::uint16_t size) {
    f->size = size;
    f->free = size;
    f->read = f->write = f->start;
    f->last = f->start + size - 1;
    f->lines = 0;
    f->mutex = board::CTL_MUTEX_t{};
    return 0;
}

int fifo_puts(fifo_buf* f, const char* text) {
    // Start-up messages are written before any task runs; the lock only
    // matters once the kernel schedules tasks.
    const bool locked = f->kernel != nullptr && f->kernel->in_task();
    if (locked) f->kernel->ctl_mutex_lock(&f->mutex);
    int count = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        // On a full ring the oldest byte gives way: with size 4, "abcdef" leaves "cdef" and the
        // call still returns 6.
        if (f->free == 0) {
            f->read = f->read == f->last ? f->start : f->read + 1;
            ++f->free;
        }
        if (*p == '\r' || *p == '\n') ++f->lines;
        *f->write = static_cast<std::uint8_t>(*p);
        f->write = f->write == f->last ? f->start : f->write + 1;
        --f->free;
        ++count;
    }
    if (locked) f->kernel->ctl_mutex_unlock(&f->mutex);
    return count;
}

std::uint16_t fifo_copy(const fifo_buf* f, char* out, std::uint16_t n) {
    if (n == 0) return 0;
    std::uint16_t count = 0;
    const std::uint16_t used = static_cast<std::uint16_t>(f->size - f->free);
    const std::uint8_t* p = f->read;
    // One byte stays reserved for the terminator, so n = 1 yields an empty text.
    for (std::uint16_t i = 0; i < used && count + 1 < n; ++i) {
        out[count++] = static_cast<char>(*p);
        p = p == f->last ? f->start : p + 1;
    }
    out[count] = '\0';
    return count;
}

} // namespace velk
