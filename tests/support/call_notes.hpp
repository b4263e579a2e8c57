// A fixed list of formatted call notes for the recording fakes of the line
// scanners: one text per call, the first kMaxCalls kept. snprintf reads each
// text argument to its zero byte, so a scanner that hands out a pointer past
// its line is caught by the sanitizer.
#pragma once
#include <cstdio>

struct CallNotes {
    static constexpr int kMaxCalls = 16;
    char calls[kMaxCalls][80]{};
    int count = 0;

    template <class... A>
    void note(const char* format, A... a) {
        if (count < kMaxCalls) std::snprintf(calls[count++], sizeof calls[0], format, a...);
    }
};
