// Feeds arbitrary lines to the control requests of the whole qV-7160, the
// table qvsim's socket and panel answer from. Every line must get one
// answer: a JSON object with a boolean "ok", an "error" text when it is
// false, and the "id" of the request copied back when the request had one.
// The instrument lives across inputs (a fresh one per input would cost most
// of the time in its start), so a finding replays on a fresh one first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "instrument_rig.hpp"

namespace {

[[noreturn]] void finding(const char* what, std::string_view line, const std::string& answer) {
    std::fprintf(stderr, "control fuzz: %s\n  request: %.*s\n  answer: %s\n", what,
                 static_cast<int>(line.size()), line.data(), answer.c_str());
    std::abort();
}

void check_answer(std::string_view line, const std::string& answer) {
    const nlohmann::json a = nlohmann::json::parse(answer, nullptr, false);
    if (a.is_discarded() || !a.is_object()) finding("answer is not a JSON object", line, answer);
    if (!a.contains("ok") || !a["ok"].is_boolean()) finding("answer without ok", line, answer);
    if (!a["ok"].get<bool>() && (!a.contains("error") || !a["error"].is_string()))
        finding("refusal without error text", line, answer);
    const nlohmann::json r = nlohmann::json::parse(line, nullptr, false);
    if (!r.is_discarded() && r.is_object() && r.contains("id") &&
        a.value("id", nlohmann::json()) != r["id"])
        finding("id not copied back", line, answer);
}

struct Session {
    sim::ScratchDir dir{"qv-fuzz-control"};
    sim::InstrumentRig rig{dir.path(), "qV-7160"};
    Session() {
        if (!rig.wait_serving(10 * sim::kSecond)) std::abort();
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Session session;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    for (std::size_t from = 0; from <= input.size();) {
        std::size_t end = input.find('\n', from);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view line = input.substr(from, end - from);
        check_answer(line, session.rig.request(line));
        from = end + 1;
    }
    return 0;
}
