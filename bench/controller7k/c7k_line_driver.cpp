// A standalone run of one host line, N times, for counting instructions under
// callgrind: only `c7k_measured_line` is collected (--toggle-collect), so the
// boot, the homing and the world running between batches to deliver the
// replies do not count.
//
//   c7k_line_driver [--scan] LINE N
//
// After every line the world runs until its replies are gone, so each line
// meets idle ports and empty rings and starts its own transmissions.
//
// LINE is the bytes the host sends, with \r and \n written as escapes. Without
// --scan it goes the whole way from the USB receive path through the Comms
// task's pass to the queued replies; with --scan, `scan` alone gets it (give
// it CR-terminated, as the Comms task would).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "c7k_rig.hpp"

using namespace c7k_bench;

namespace {

std::string unescape(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\\' && (p[1] == 'r' || p[1] == 'n')) {
            out.push_back(p[1] == 'r' ? '\r' : '\n');
            ++p;
        } else {
            out.push_back(*p);
        }
    }
    return out;
}

constexpr const char* kSetup = "CAI50CBI50CCI50CDI50\r";

} // namespace

extern "C" {
// Kept out of line: its entry and exit switch the collection on and off.
__attribute__((noinline)) void c7k_measured_line(Controller7k* c, const char* bytes,
                                                 std::size_t n) {
    receive_and_serve(*c, bytes, n);
}
__attribute__((noinline)) void c7k_measured_scan(Controller7k* c, const char* line, std::size_t n,
                                                 char* buffer) {
    scan_line(*c, line, n, buffer);
}
}

int main(int argc, char** argv) {
    bool scan_only = false;
    int a = 1;
    if (a < argc && std::strcmp(argv[a], "--scan") == 0) {
        scan_only = true;
        ++a;
    }
    if (argc - a != 2) {
        std::fprintf(stderr, "usage: %s [--scan] LINE N\n", argv[0]);
        return 2;
    }
    const std::string line = unescape(argv[a]);
    const long n = std::strtol(argv[a + 1], nullptr, 10);
    if (n <= 0 || line.size() >= 127) {
        std::fprintf(stderr, "N must be positive and LINE shorter than 127 bytes\n");
        return 2;
    }

    Rig rig;
    if (!rig.ok()) {
        std::fprintf(stderr, "the controller did not boot and home\n");
        return 1;
    }
    Controller7k& c = rig.image();
    char buffer[128];
    std::string replies;
    for (long i = 0; i < n; ++i) {
        if (scan_only)
            c7k_measured_scan(&c, line.c_str(), line.size(), buffer);
        else
            c7k_measured_line(&c, line.c_str(), line.size());
        if (i + 1 == n) {
            // What the last line brought back on CDC A, as a check that it did its work.
            rig.m.run_for(10 * kMillisecond);
            replies = rig.m.usb().received_text(0);
        }
        scan_line(c, kSetup, std::strlen(kSetup), buffer);
        rig.drain();
    }
    std::string shown;
    for (char ch : replies)
        shown += ch == '\r'   ? std::string("\\r")
                 : ch == '\n' ? std::string("\\n")
                              : std::string(1, ch);
    std::printf("lines %ld\nlast line brought on CDC A: %s\n", n, shown.c_str());
    return 0;
}
