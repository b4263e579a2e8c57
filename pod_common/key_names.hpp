// The pods' key tables name every key; the simulator finds a key by its name.
#pragma once
#include <cstring>

namespace pod {

// The index of the entry of `table` whose `name` is `name`, or -1.
template <class Def, int N>
int key_by_name(const Def (&table)[N], const char* name) {
    for (int k = 0; k < N; ++k)
        if (table[k].name != nullptr && std::strcmp(table[k].name, name) == 0) return k;
    return -1;
}

} // namespace pod
