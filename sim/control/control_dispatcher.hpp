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
#include <utility>
#include <vector>

namespace sim {

// A request that cannot be carried out; its text is the answer's `error`.
class ControlError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One form of a request that does one of several things, each named by a
// member of its own (inject's supply_fault, adc, ...): the form is the first
// whose `lead` the request carries, and it takes the members `with` beside
// its lead. A form with `forms` addresses a part (a module by its letter) and
// takes one of those forms beside its own lead.
struct RequestForm {
    std::string lead;
    std::vector<std::string> with = {};
    std::vector<RequestForm> forms = {};
};

// What a request may carry beside cmd and id, checked before its handler
// runs: a list of members, or one of a choice of forms. A request that names
// none of its forms reaches the handler, which says what it needs; without
// either, the handler checks its members itself.
class RequestArguments {
  public:
    RequestArguments() = default;
    RequestArguments(std::vector<std::string> members) : members_(std::move(members)) {}
    static RequestArguments of_forms(std::vector<RequestForm> forms);

    // Throws ControlError for a member the request `name` does not take.
    void check(const nlohmann::json& request, const std::string& name) const;

  private:
    std::optional<std::vector<std::string>> members_;
    std::vector<RequestForm> forms_;
};

class ControlDispatcher {
  public:
    // Gets the whole request object; returns the answer's `result`.
    using Handler = std::function<nlohmann::json(const nlohmann::json& request)>;

    // Requests nested deeper than this are refused unparsed.
    static constexpr int kMaxDepth = 64;

    ControlDispatcher();
    // Throws std::logic_error for a name already taken. A request carrying a
    // member its `arguments` do not take is refused before the handler runs.
    void add(std::string name, std::string summary, Handler handler,
             RequestArguments arguments = {});
    std::vector<std::string> names() const;

    // One request line (without its LF) to one answer line (without LF).
    // Never throws for what a client sends.
    std::string handle_line(std::string_view line) const;
    nlohmann::json handle(const nlohmann::json& request) const;

  private:
    struct Entry {
        std::string summary;
        Handler handler;
        RequestArguments arguments;
    };
    std::map<std::string, Entry> table_;
};

// Argument helpers for handlers: each throws ControlError naming the member.
const nlohmann::json& require_member(const nlohmann::json& request, const char* name);
std::string require_string(const nlohmann::json& request, const char* name);
double require_number(const nlohmann::json& request, const char* name);
bool require_bool(const nlohmann::json& request, const char* name);

} // namespace sim
