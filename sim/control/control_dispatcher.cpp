#include "control/control_dispatcher.hpp"

#include <algorithm>

namespace sim {

using nlohmann::json;

ControlDispatcher::ControlDispatcher() {
    // The handler reads table_ when it is called, so requests added later are listed too. The
    // empty list at the end means "takes no arguments" and is enforced, unlike a missing list.
    add(
        "help", "the requests this instrument understands",
        [this](const json&) {
            json r = json::object();
            for (const auto& [name, e] : table_) r[name] = e.summary;
            return r;
        },
        std::vector<std::string>{});
}

void ControlDispatcher::add(std::string name, std::string summary, Handler handler,
                            RequestArguments arguments) {
    if (table_.contains(name)) throw std::logic_error("control request defined twice: " + name);
    table_.emplace(std::move(name),
                   Entry{std::move(summary), std::move(handler), std::move(arguments)});
}

namespace {

// The first member beside cmd and id that `members` does not hold.
std::optional<std::string> stray_member(const json& request,
                                        const std::vector<std::string>& members) {
    for (const auto& [member, value] : request.items()) {
        if (member == "cmd" || member == "id") continue;
        if (std::find(members.begin(), members.end(), member) == members.end()) return member;
    }
    return std::nullopt;
}

// A member the request does not take is a mistake the client should hear of.
void check_members(const json& request, const std::string& name,
                   const std::vector<std::string>& members) {
    const std::optional<std::string> member = stray_member(request, members);
    if (!member) return;
    std::string list;
    for (const auto& a : members) list += (list.empty() ? "" : ", ") + a;
    throw ControlError(
        "\"" + name + "\" takes no member \"" + *member + "\"" +
        (list.empty() ? std::string(" (it takes no arguments)") : " (it takes: " + list + ")"));
}

const RequestForm* form_of(const json& request, const std::vector<RequestForm>& forms) {
    for (const RequestForm& f : forms)
        if (request.contains(f.lead)) return &f;
    return nullptr;
}

} // namespace

RequestArguments RequestArguments::of_forms(std::vector<RequestForm> forms) {
    RequestArguments a;
    a.forms_ = std::move(forms);
    return a;
}

void RequestArguments::check(const json& request, const std::string& name) const {
    if (members_) return check_members(request, name, *members_);
    // The members of the chosen form, and of the part it addresses.
    std::vector<std::string> members;
    const RequestForm* form = form_of(request, forms_);
    while (form != nullptr) {
        members.push_back(form->lead);
        members.insert(members.end(), form->with.begin(), form->with.end());
        if (form->forms.empty()) break;
        form = form_of(request, form->forms);
    }
    if (form == nullptr) return;
    if (const std::optional<std::string> member = stray_member(request, members))
        throw ControlError(name + ": member \"" + *member + "\" does not go with \"" + form->lead +
                           "\"");
}

std::vector<std::string> ControlDispatcher::names() const {
    std::vector<std::string> v;
    for (const auto& [name, e] : table_) v.push_back(name);
    return v;
}

json ControlDispatcher::handle(const json& request) const {
    json answer = json::object();
    try {
        if (!request.is_object())
            throw ControlError("a request is a JSON object, e.g. {\"cmd\": \"status\"}");
        if (auto id = request.find("id"); id != request.end()) answer["id"] = *id;
        const auto cmd = request.find("cmd");
        if (cmd == request.end() || !cmd->is_string())
            throw ControlError(
                "a request needs a \"cmd\" member naming it, e.g. {\"cmd\": \"status\"}");
        const auto it = table_.find(cmd->get<std::string>());
        if (it == table_.end()) {
            std::string known;
            for (const auto& [name, e] : table_) known += (known.empty() ? "" : ", ") + name;
            // Quoted as JSON: a control character in the name (a NUL) must not
            // cut the text short.
            const std::string quoted =
                json(cmd->get<std::string>()).dump(-1, ' ', false, json::error_handler_t::replace);
            throw ControlError("unknown cmd " + quoted + " (known: " + known + ")");
        }
        it->second.arguments.check(request, it->first);
        answer["result"] = it->second.handler(request);
        answer["ok"] = true;
    } catch (const ControlError& e) {
        answer["ok"] = false;
        answer["error"] = e.what();
        answer.erase("result");
    } catch (const json::exception& e) {
        answer["ok"] = false;
        answer["error"] = std::string("bad arguments: ") + e.what();
        answer.erase("result");
    } catch (const std::exception& e) {
        // A fault inside the instrument, not the request's: still an answer.
        answer["ok"] = false;
        answer["error"] = std::string("failed: ") + e.what();
        answer.erase("result");
    }
    return answer;
}

namespace {

// Whether arrays and objects in `text` nest deeper than `limit`, brackets
// inside strings not counted. Checked before parsing: the parser would take
// any depth, but copying and printing such a value recurse once per level.
bool nested_deeper_than(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (in_string) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (ch == '\\')
                ++i;
            else if (ch == '"')
                in_string = false;
        } else if (ch == '"') {
            in_string = true;
        } else if (ch == '[' || ch == '{') {
            // With a limit of 2, "[[" passes and the third bracket of "[[[" stops the scan.
            if (++depth > limit) return true;
        } else if (ch == ']' || ch == '}') {
            // Stray closers can take the depth below zero and kinds of bracket are not matched;
            // such text is not valid JSON, and the parser rejects it afterwards.
            --depth;
        }
    }
    return false;
}

std::string error_line(const std::string& text) {
    // The text may quote the client's bad bytes; they must not break the answer.
    return json{{"ok", false}, {"error", text}}.dump(-1, ' ', false,
                                                     json::error_handler_t::replace);
}

} // namespace

std::string ControlDispatcher::handle_line(std::string_view line) const {
    // Lets a client end its lines with CR LF; the LF is expected to be gone already.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (nested_deeper_than(line, kMaxDepth))
        return error_line("request nested deeper than " + std::to_string(kMaxDepth) + " levels");
    json request;
    try {
        request = json::parse(line);
    } catch (const json::exception& e) {
        // Syntax errors, and numbers beyond the range of a double.
        return error_line(std::string("malformed JSON: ") + e.what());
    }
    // Text from a client may hold invalid UTF-8; replace it rather than fail.
    return handle(request).dump(-1, ' ', false, json::error_handler_t::replace);
}

// The reference points into `request` and is valid only as long as that is. A member set to null
// counts as present here, and the typed readers below then refuse it.
const json& require_member(const json& request, const char* name) {
    const auto it = request.find(name);
    if (it == request.end()) throw ControlError(std::string("missing member \"") + name + "\"");
    return *it;
}

std::string require_string(const json& request, const char* name) {
    const json& v = require_member(request, name);
    if (!v.is_string()) throw ControlError(std::string("\"") + name + "\" must be a string");
    return v.get<std::string>();
}

// Integers are accepted and converted, so 3 gives 3.0, while the string "3" is refused. Integers
// beyond 2^53 may be rounded.
double require_number(const json& request, const char* name) {
    const json& v = require_member(request, name);
    if (!v.is_number()) throw ControlError(std::string("\"") + name + "\" must be a number");
    return v.get<double>();
}

// Only the JSON literals pass: 0, 1 and "true" are refused.
bool require_bool(const json& request, const char* name) {
    const json& v = require_member(request, name);
    if (!v.is_boolean()) throw ControlError(std::string("\"") + name + "\" must be true or false");
    return v.get<bool>();
}

} // namespace sim
