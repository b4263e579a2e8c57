// The pods' fixed text fields: NUL-terminated, holding at most one
// character less than their size; a longer value is cut.
#pragma once

namespace pod {

template <int N>
void copy_field(char (&field)[N], const char* text) {
    int i = 0;
    for (; i < N - 1 && text[i] != '\0'; ++i) field[i] = text[i];
    field[i] = '\0';
}

// As copy_field, from `from` in the field on, and stopping at a line end
// too: a value taken from a received line never keeps its terminator.
template <int N>
void copy_line_field(char (&field)[N], const char* text, int from = 0) {
    int i = from;
    for (const char* p = text; i < N - 1 && *p != '\0' && *p != '\r' && *p != '\n'; ++p)
        field[i++] = *p;
    field[i] = '\0';
}

} // namespace pod
