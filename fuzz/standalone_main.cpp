// A driver for the fuzz targets where libFuzzer is not at hand (the gcc
// sanitizer tree the test command builds): it runs every input of the seed
// corpus, then seeded random mutations of them (bit flips, byte changes,
// dictionary words put in, cuts, repeats) until the time is up. It has no
// coverage feedback; the coverage-guided runs are the libFuzzer builds.
//
// It takes the libFuzzer options the runner passes: -max_total_time=S,
// -dict=FILE, -seed=N, -artifact_prefix=P (the input that killed the run is
// written to P + "crash-standalone"); other options are ignored. Every other
// argument is a corpus directory or file. It prints libFuzzer's final
// statistics lines, which the runner reads.
#include <sanitizer/common_interface_defs.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes g_current;
std::string g_artifact;

void keep_current() {
    std::ofstream(g_artifact + "crash-standalone", std::ios::binary)
        .write(reinterpret_cast<const char*>(g_current.data()),
               static_cast<std::streamsize>(g_current.size()));
}

void run(const Bytes& input) {
    g_current = input;
    LLVMFuzzerTestOneInput(g_current.data(), g_current.size());
}

Bytes read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// libFuzzer's dictionary format: one quoted word a line, \\, \" and \xNN escaped.
std::vector<Bytes> read_dict(const std::string& file) {
    std::vector<Bytes> words;
    std::ifstream f(file);
    for (std::string line; std::getline(f, line);) {
        const auto open = line.find('"');
        const auto close = line.rfind('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
        Bytes w;
        for (std::size_t i = open + 1; i < close; ++i) {
            if (line[i] == '\\' && i + 1 < close) {
                ++i;
                if (line[i] == 'x' && i + 2 < close && hex(line[i + 1]) >= 0 &&
                    hex(line[i + 2]) >= 0) {
                    w.push_back(
                        static_cast<std::uint8_t>(hex(line[i + 1]) * 16 + hex(line[i + 2])));
                    i += 2;
                    continue;
                }
            }
            w.push_back(static_cast<std::uint8_t>(line[i]));
        }
        words.push_back(std::move(w));
    }
    return words;
}

Bytes mutate(Bytes b, const std::vector<Bytes>& dict, std::mt19937& rng) {
    auto below = [&](std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
    };
    const std::size_t rounds = 1 + below(4);
    for (std::size_t r = 0; r < rounds; ++r) {
        const std::size_t at = below(b.size() + 1);
        switch (below(6)) {
        case 0:
            if (!b.empty()) b[below(b.size())] ^= static_cast<std::uint8_t>(1u << below(8));
            break;
        case 1:
            if (!b.empty()) b[below(b.size())] = static_cast<std::uint8_t>(below(256));
            break;
        case 2:
            if (!dict.empty()) {
                const Bytes& w = dict[below(dict.size())];
                b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), w.begin(), w.end());
            }
            break;
        case 3:
            if (at < b.size())
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(at),
                        b.begin() + static_cast<std::ptrdiff_t>(at + below(b.size() - at) + 1));
            break;
        case 4:
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), 1 + below(8),
                     static_cast<std::uint8_t>(below(256)));
            break;
        default:
            if (at < b.size()) {
                const Bytes part(b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
                b.insert(b.end(), part.begin(),
                         part.begin() + static_cast<std::ptrdiff_t>(1 + below(part.size())));
            }
            break;
        }
    }
    return b;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 0;
    unsigned seed = 1;
    std::vector<Bytes> dict, corpus;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("-max_total_time=", 0) == 0)
            seconds = std::atof(a.c_str() + 16);
        else if (a.rfind("-dict=", 0) == 0)
            dict = read_dict(a.substr(6));
        else if (a.rfind("-seed=", 0) == 0)
            seed = static_cast<unsigned>(std::atol(a.c_str() + 6));
        else if (a.rfind("-artifact_prefix=", 0) == 0)
            g_artifact = a.substr(17);
        else if (a[0] == '-')
            continue;
        else if (std::filesystem::is_directory(a)) {
            for (const auto& e : std::filesystem::directory_iterator(a))
                if (e.is_regular_file()) corpus.push_back(read_file(e.path()));
        } else
            corpus.push_back(read_file(a));
    }
    __sanitizer_set_death_callback(keep_current);
    if (corpus.empty()) corpus.emplace_back();

    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    unsigned long runs = 0;
    for (const Bytes& input : corpus) run(input), ++runs;
    std::mt19937 rng(seed);
    while (elapsed() < seconds) {
        run(mutate(corpus[std::uniform_int_distribution<std::size_t>(0, corpus.size() - 1)(rng)],
                   dict, rng));
        ++runs;
    }
    const double t = elapsed();
    std::printf("Done %lu runs in %.0f second(s)\n", runs, t);
    std::printf("stat::number_of_executed_units: %lu\n", runs);
    std::printf("stat::average_exec_per_sec:     %lu\n",
                static_cast<unsigned long>(t > 0 ? static_cast<double>(runs) / t : 0));
    return 0;
}
