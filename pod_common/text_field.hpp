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

} // namespace pod
