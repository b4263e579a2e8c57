// The control interface's requests: a table from request name to handler.
//
// Wire format, one JSON object a line each way:
//
//     → {"cmd": "speed", "factor": 2}
//     ← {"ok": true, "result": {"speed": "2"}}
//     → {"cmd": "nonsense"}
//     ← {"ok": false, "error": "unknown cmd \"nonsense\" (known: ...)"}
//
// `cmd` names the request; the other members are its arguments. An `id`
// member, if present, is copied into the answer so a client can match them.
// A handler validates everything before it changes anything, and reports a
// bad request by throwing ControlError: then the state is as before.
#pragma once
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// A request that cannot be carried out; its text is the answer's `error`.
class ControlError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class ControlDispatcher {
  public:
    // Gets the whole request object; returns the answer's `result`.
    using Handler = std::function<nlohmann::json(const nlohmann::json& request)>;

    // Requests nested deeper than this are refused unparsed.
    static constexpr int kMaxDepth = 64;

    ControlDispatcher();
    // Throws std::logic_error for a name already taken. With `arguments`, a
    // request carrying any other member (besides cmd and id) is refused
    // before the handler runs; without, the handler checks its own.
    void add(std::string name, std::string summary, Handler handler,
             std::optional<std::vector<std::string>> arguments = std::nullopt);
    std::vector<std::string> names() const;

    // One request line (without its LF) to one answer line (without LF).
    // Never throws for what a client sends.
    std::string handle_line(std::string_view line) const;
    nlohmann::json handle(const nlohmann::json& request) const;

  private:
    struct Entry {
        std::string summary;
        Handler handler;
        std::optional<std::vector<std::string>> arguments;
    };
    std::map<std::string, Entry> table_;
};

// Argument helpers for handlers: each throws ControlError naming the member.
const nlohmann::json& require_member(const nlohmann::json& request, const char* name);
std::string require_string(const nlohmann::json& request, const char* name);
double require_number(const nlohmann::json& request, const char* name);
bool require_bool(const nlohmann::json& request, const char* name);

} // namespace sim
