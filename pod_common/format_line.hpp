// The pods' formatted screen lines: built in a fixed buffer, longer output cut.
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>

namespace pod {

template <std::size_t N>
__attribute__((format(printf, 2, 3))) void format_line(char (&line)[N], const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::vsnprintf(line, N, format, args);
    va_end(args);
}

} // namespace pod
