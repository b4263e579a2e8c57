/*
 * Serves the panel's page, control requests and event stream from EventLoop callbacks and
 * after_step(). Received bytes go from on_client() through parse() to respond(), whose answer
 * waits in the client's output buffer until flush() or on_client() writes it. State events take a
 * second path: after_step() samples the dispatcher, and push() queues an event when the rounded
 * state has changed. clients_, keyed by descriptor, owns the connections, and only drop() erases
 * from it, so a Client reference must not be used after a call that may have dropped its key. The
 * `since` stamp decides who times out or is pushed out.
 */
#include "panel/panel_server.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace sim {

namespace http = boost::beast::http;
using nlohmann::json;

namespace {

// While this much of its answers waits unsent, a client's next requests wait
// unread: one that never reads costs at most one answer.
constexpr std::size_t kAnswerBacklog = 256 * 1024;
// on_client() reads at most four of these per wake-up, 64 KiB, so one busy sender cannot hold the
// single thread.
constexpr std::size_t kReadChunk = 16 * 1024;

struct ContentType {
    const char* extension;
    const char* type;
};
constexpr ContentType kContentTypes[] = {
    {".html", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
};

// The extension is compared with its dot and in exact case, so "x.HTML" or a name without an
// extension falls through to the generic binary type.
std::string content_type_of(const std::filesystem::path& file) {
    const std::string ext = file.extension().string();
    for (const ContentType& t : kContentTypes)
        if (ext == t.extension) return t.type;
    return "application/octet-stream";
}

std::string read_whole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    // The test is on the input stream, not on `s`: copying an empty file sets the fail bit of `s`
    // only, so an empty file gives an empty string while one that did not open throws.
    if (!in) throw std::runtime_error("cannot read " + file.string());
    return s.str();
}

// The members of a `status` answer the page shows; the rest (ports, paths)
// belong to other tools.
constexpr const char* kStatusMembers[] = {"time_ns", "speed", "pacing", "model", "serving", "mcus"};

// Members that change faster than a page can show without being news: a
// module's Ext enable line doubles as its pass square wave.
constexpr const char* kNotNews[] = {"ext_enable"};
// Numbers are news when they change at the precision the page shows them.
constexpr double kShownPrecision = 0.1;

bool not_news(const std::string& member) {
    for (const char* n : kNotNews)
        if (member == n) return true;
    return false;
}

// The state as far as a change in it is worth an event.
json news_of(const json& state) {
    // The recursion drops the not-news members at every depth, not just at the top.
    if (state.is_object()) {
        json out = json::object();
        for (const auto& [k, v] : state.items())
            if (!not_news(k)) out[k] = news_of(v);
        return out;
    }
    if (state.is_array()) {
        json out = json::array();
        for (const json& v : state) out.push_back(news_of(v));
        return out;
    }
    // With a step of 0.1, 23.44 becomes 234 steps and 23.41 does too, so they compare equal, while
    // 23.46 becomes 235 and is news. Integers, strings and booleans pass unrounded and count at
    // any change.
    if (state.is_number_float())
        return std::round(state.get<double>() / kShownPrecision) * kShownPrecision;
    return state;
}

json result_of(const ControlDispatcher& d, const char* cmd) {
    json answer = d.handle(json{{"cmd", cmd}});
    // An answer without "ok" counts as failed. The failure becomes an object with an "error"
    // member, so one failing request fills its own place in the state and the rest still goes out.
    if (answer.value("ok", false)) return std::move(answer["result"]);
    return json{{"error", answer.value("error", std::string("failed"))}};
}

// Whether a Host header names this machine's loopback: a page from any other
// name reaching a loopback server is a site that pointed its name at
// 127.0.0.1 to drive the instrument from a visitor's browser.
bool loopback_host(std::string_view host) {
    // An IPv6 address holds colons itself, so the bracketed form is decided before the port is cut
    // off at the first colon.
    if (host.starts_with('[')) return host.starts_with("[::1]");
    host = host.substr(0, host.find(':'));
    return host == "localhost" ||
           (host.starts_with("127.") && host.find_first_not_of("0123456789.") == host.npos);
}

bool is_loopback(int fd) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return false;
    if (a.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr) >> 24) == 127;
    if (a.ss_family == AF_INET6)
        return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr);
    return false;
}

std::string serialize(const http::response<http::string_body>& res, bool head_only) {
    std::ostringstream s;
    // The header alone still carries the Content-Length that make_response() computed from the
    // body, which is what a HEAD answer should state.
    if (head_only)
        s << res.base();
    else
        s << res;
    return s.str();
}

// A comparison whose time does not tell how much of a guess was right.
bool same_secret(std::string_view a, std::string_view b) {
    // Differences are gathered without leaving the loop early. The loop runs over `a`, the guess
    // in both calls, so its length follows what the client sent; a guess of another length fails
    // through this first value, and missing bytes of `b` count as 0.
    unsigned char diff = a.size() == b.size() ? 0 : 1;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
    return diff == 0;
}

// The value of `name` in a query string or a Cookie header (pairs split by
// `sep`), or nullopt.
std::optional<std::string_view> pair_value(std::string_view text, std::string_view name, char sep) {
    // In "a=1; token=x" split at ';', the first pair does not match and the second does once its
    // leading space is gone. The '=' must follow the name directly, so "tokens=x" is no match for
    // "token". The first match wins, "token=" gives an empty value and not nullopt, and the result
    // is a view into `text`, which must outlive it.
    while (!text.empty()) {
        const auto end = text.find(sep);
        std::string_view pair = text.substr(0, end);
        while (pair.starts_with(' ')) pair.remove_prefix(1);
        if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
            return pair.substr(name.size() + 1);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// "/?token=abc" gives "abc". The value is compared as sent, without percent-decoding, so a token
// has to consist of characters that stand unescaped in a URL.
std::optional<std::string_view> query_token(std::string_view target) {
    const auto q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    return pair_value(target.substr(q + 1), "token", '&');
}

} // namespace

// Lives on the heap behind a unique_ptr, so references stay valid while other entries of clients_
// come and go.
struct PanelServer::Client {
    UniqueFd fd;
    EventLoop::Id watch = 0;
    // Bytes received but not yet taken by the parser; an incomplete header stays here until the
    // rest arrives.
    std::string in;
    OutBuffer out{std::size_t{64} << 20}; // never reached: reading and events are bounded first
    // Present only while a request is being read. Together with `in` it tells make_room() and
    // on_timeouts() whether the connection is idle or in the middle of a request.
    std::optional<http::request_parser<http::string_body>> parser;
    bool events = false;       // holds an event stream; further input is ignored
    bool closing = false;      // close once the answers are out
    bool write_closed = false; // answered and shut down: input is drained until the end
    bool trusted = false;      // has shown the token
    WallNanos since = 0;       // opened, or last answered: the request time-out runs from here
};

PanelServer::PanelServer(EventLoop& loop, const TcpEndpoint& where, std::string token,
                         const ControlDispatcher& dispatcher, const std::filesystem::path& www,
                         WallClock wall, PanelLimits limits)
    : loop_(loop), dispatcher_(dispatcher), wall_(std::move(wall)), limits_(limits),
      token_(std::move(token)) {
    // The token and the page are checked before the socket is opened, and the watch comes last
    // because on_accept() uses the members set above it. The loop and the dispatcher are kept by
    // reference and must outlive the server.
    if (token_.empty()) throw std::runtime_error("the front panel needs a token");
    load_page(www);
    listen_ = listen_tcp(where, 0);
    TcpEndpoint bound = where;
    // Asked for port 0, the system picks one; the address shown must carry that port.
    bound.port = port();
    where_ = endpoint_text(bound);
    loopback_only_ = is_loopback(listen_.get());
    listen_watch_ = loop_.watch(listen_.get(), POLLIN, [this](short) { on_accept(); });
}

PanelServer::~PanelServer() {
    // The timer and the watches call back into this object, so each is withdrawn before the
    // members go.
    loop_.cancel(timeout_timer_);
    while (!clients_.empty()) drop(clients_.begin()->first);
    loop_.unwatch(listen_watch_);
}

std::string PanelServer::where() const { return where_; }

std::string PanelServer::url() const { return "http://" + where_ + "/?token=" + token_; }

std::string PanelServer::cookie_name() const { return "qvsim_panel_" + std::to_string(port()); }

bool PanelServer::has_token(const std::string& target, std::string_view cookies) const {
    if (const auto t = query_token(target); t && same_secret(*t, token_)) return true;
    // The name is a temporary, but the view returned points into `cookies`, so it is still valid
    // on the next line. The cookie is tried even when the query held a wrong token.
    const auto c = pair_value(cookies, cookie_name(), ';');
    return c && same_secret(*c, token_);
}

std::uint16_t PanelServer::port() const {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (::getsockname(listen_.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    if (a.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(a).sin_port);
    if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(a).sin6_port);
    return 0;
}

std::size_t PanelServer::watchers() const {
    std::size_t n = 0;
    for (const auto& [key, c] : clients_) n += c->events ? 1 : 0;
    return n;
}

void PanelServer::load_page(const std::filesystem::path& www) {
    if (!std::filesystem::is_regular_file(www / "index.html"))
        throw std::runtime_error("the front panel's page is missing: no " +
                                 (www / "index.html").string());
    // files_ becomes the complete set of what can be served: respond() looks a path up here as an
    // exact string and does not touch the disk, so "/../x" is just an unknown key, and a changed
    // file shows only after a restart.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(www)) {
        if (!entry.is_regular_file()) continue;
        const std::string url = "/" + std::filesystem::relative(entry.path(), www).generic_string();
        files_[url] = File{content_type_of(entry.path()), read_whole(entry.path())};
    }
}

void PanelServer::on_accept() {
    for (;;) {
        UniqueFd fd(::accept4(listen_.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!fd) return;
        const int key = fd.get();
        auto c = std::make_unique<Client>();
        c->fd = std::move(fd);
        c->since = wall_();
        Client& client = *c;
        // Connections that are already answered and shut go first, so that they do not cost an
        // idle one its place.
        if (clients_.size() >= limits_.connections) drop_answered();
        const bool room = clients_.size() < limits_.connections || make_room();
        // Added even when there is no room, briefly exceeding the limit, because the 503 leaves
        // through the same buffer and flush() as any answer. The watch must be set before flush(),
        // which updates it.
        clients_.emplace(key, std::move(c));
        client.watch = loop_.watch(key, POLLIN, [this, key](short r) { on_client(key, r); });
        if (!room) {
            send_error(client, 503, "too many connections to the front panel");
            flush(key);
        }
        // A timer already running was set for an older `since`, so it fires before this client is
        // due and then arms itself again.
        if (timeout_timer_ == 0) arm_timeouts();
    }
}

bool PanelServer::make_room() {
    // The connection idle the longest goes, one that never showed the token
    // before one that did. An event stream, or a request half read, stays.
    const Client* oldest = nullptr;
    int key = -1;
    for (const auto& [k, c] : clients_) {
        if (c->events || c->closing || !c->in.empty() || c->parser) continue;
        // false sorts before true, so an untrusted connection stamped 500 goes before a trusted
        // one stamped 100; the stamp decides only between equals.
        if (oldest == nullptr ||
            std::pair(c->trusted, c->since) < std::pair(oldest->trusted, oldest->since)) {
            oldest = c.get();
            key = k;
        }
    }
    if (oldest == nullptr) {
        // Stalled requests hold places too: the one begun the longest ago goes.
        for (const auto& [k, c] : clients_) {
            // Only clients that never showed the token can lose a request in progress.
            if (c->events || c->trusted) continue;
            if (oldest == nullptr || c->since < oldest->since) {
                oldest = c.get();
                key = k;
            }
        }
    }
    if (oldest == nullptr) return false;
    drop(key);
    return true;
}

void PanelServer::arm_timeouts() {
    std::optional<WallNanos> first;
    for (const auto& [k, c] : clients_)
        if (!c->events && (!first || c->since < *first)) first = c->since;
    if (!first) return;
    // With a stamp at 2 s, a limit of 10 s and the clock at 5 s, the timer runs 7 s. A deadline
    // already past is clamped to 0 and fires at once. With no client but event streams there is no
    // timer until the next accept.
    const WallNanos due = std::max<WallNanos>(*first + limits_.request_timeout - wall_(), 0);
    timeout_timer_ = loop_.call_after(std::chrono::nanoseconds(due), [this] {
        // Cleared before on_timeouts(), which arms the next timer and stores its id here; clearing
        // afterwards would lose that id.
        timeout_timer_ = 0;
        on_timeouts();
    });
}

void PanelServer::on_timeouts() {
    const WallNanos now = wall_();
    // Keys are collected first because drop() erases from the map being walked.
    std::vector<int> idle;
    std::vector<int> late;
    for (const auto& [k, c] : clients_) {
        if (c->events || now - c->since < limits_.request_timeout) continue;
        // A closing client has had its answer and its time, so it is dropped without another one.
        // This also ends a client that got the 408 below and did not close within a further
        // request_timeout.
        if (c->closing || (c->in.empty() && !c->parser))
            idle.push_back(k);
        else
            late.push_back(k);
    }
    for (int k : idle) drop(k);
    for (int k : late) {
        Client& c = *clients_.at(k);
        send_error(c, 408, "request not completed in time");
        c.since = now; // the answer gets its own time to leave
        flush(k);
    }
    arm_timeouts();
}

void PanelServer::drop_answered() {
    std::vector<int> done;
    for (const auto& [key, c] : clients_)
        if (c->write_closed) done.push_back(key);
    for (int key : done) drop(key);
}

void PanelServer::drop(int key) {
    const auto it = clients_.find(key);
    if (it == clients_.end()) return;
    // Unwatched before the erase, which destroys the Client and its descriptor; the system may
    // give the same number to the next connection.
    loop_.unwatch(it->second->watch);
    clients_.erase(it);
}

void PanelServer::on_client(int key, short revents) {
    const auto it = clients_.find(key);
    if (it == clients_.end()) return;
    Client& c = *it->second;
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        char buf[kReadChunk];
        for (std::size_t total = 0; total < 4 * kReadChunk;) {
            const ssize_t n = ::recv(c.fd.get(), buf, sizeof buf, 0);
            if (n == 0) return drop(key);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                return drop(key);
            }
            total += static_cast<std::size_t>(n);
            // Input from a closing client or an event stream is read and thrown away, because
            // reading is how the end of the connection is noticed.
            if (!c.events && !c.closing) c.in.append(buf, static_cast<std::size_t>(n));
            if (c.in.size() > limits_.header_bytes + limits_.body_bytes) break;
        }
    }
    // Requests held back while answers waited go on as the answers get
    // out, also when sending was all that was possible.
    for (;;) {
        // Sending may bring the backlog under kAnswerBacklog, which lets parse() answer held
        // requests, whose answers are then sent in the next round. The loop ends when parse()
        // takes nothing: no input, an incomplete header, or a backlog still too large.
        if (!c.out.write_to(c.fd.get(), true)) return drop(key);
        const std::size_t before = c.in.size();
        parse(c);
        if (c.in.size() == before) break;
    }
    flush(key);
}

void PanelServer::parse(Client& c) {
    while (!c.in.empty() && !c.events && !c.closing && c.out.size() < kAnswerBacklog) {
        if (!c.parser) {
            c.parser.emplace();
            c.parser->header_limit(static_cast<std::uint32_t>(limits_.header_bytes));
            c.parser->body_limit(limits_.body_bytes);
            // Without this the parser stops after the header even when the body is already in the
            // buffer.
            c.parser->eager(true);
        }
        boost::beast::error_code ec;
        const std::size_t used = c.parser->put(boost::asio::buffer(c.in), ec);
        c.in.erase(0, used);
        if (ec == http::error::need_more) {
            // Nothing was taken, so the header is incomplete: the bytes stay in `in` and are
            // offered again, together with what arrives next.
            if (used == 0) return;
            continue;
        }
        if (ec == http::error::header_limit)
            return send_error(c, 431,
                              "request header larger than " + std::to_string(limits_.header_bytes) +
                                  " bytes");
        if (ec == http::error::body_limit)
            return send_error(c, 413,
                              "request body larger than " + std::to_string(limits_.body_bytes) +
                                  " bytes");
        if (ec) return send_error(c, 400, "malformed request: " + ec.message());
        if (c.parser->is_done()) {
            respond(c);
            // A parser serves one message, so the next request on the connection needs a new one.
            // The reset comes after respond(), which reads the request from it.
            c.parser.reset();
        }
    }
}

namespace {

http::response<http::string_body> make_response(unsigned status, unsigned version,
                                                std::string_view content_type, std::string body) {
    http::response<http::string_body> res{static_cast<http::status>(status), version};
    res.set(http::field::server, "qvsim");
    res.set(http::field::content_type,
            boost::beast::string_view(content_type.data(), content_type.size()));
    res.set(http::field::cache_control, "no-store");
    res.body() = std::move(body);
    // Sets Content-Length from the body, so it has to come after the body is in place.
    res.prepare_payload();
    return res;
}

} // namespace

// Only queues the answer; the caller flushes. Anything after the failed request cannot be told
// apart into requests any more, so the remaining input is discarded and the connection closes. The
// version is fixed at HTTP/1.1 because there may be no parsed request to take it from.
void PanelServer::send_error(Client& c, unsigned status, std::string_view why) {
    auto res = make_response(status, 11, "text/plain; charset=utf-8", std::string(why) + "\n");
    res.keep_alive(false);
    const std::string bytes = serialize(res, false);
    c.out.append({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    c.closing = true;
    c.in.clear();
    c.parser.reset();
}

void PanelServer::respond(Client& c) {
    const auto& req = c.parser->get();
    std::string path(req.target());
    if (const auto q = path.find('?'); q != std::string::npos) path.resize(q);
    const http::verb method = req.method();
    const bool keep_alive = req.keep_alive();
    bool token_in_query = false;
    auto answer = [&](unsigned status, std::string_view type, std::string body,
                      const char* allow = nullptr) {
        auto res = make_response(status, req.version(), type, std::move(body));
        if (allow != nullptr) res.set(http::field::allow, allow);
        // token_in_query is set only after the token check, so neither 403 answer can hand out the
        // cookie, not even on a connection trusted earlier.
        if (c.trusted && token_in_query)
            res.set(http::field::set_cookie,
                    cookie_name() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
        res.keep_alive(keep_alive);
        const std::string bytes = serialize(res, method == http::verb::head);
        c.out.append({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
        if (!keep_alive) c.closing = true;
    };
    constexpr const char* kText = "text/plain; charset=utf-8";
    // Every completed request restarts the time-out, refused ones included.
    c.since = wall_();
    const auto host = req[http::field::host];
    if (loopback_only_ && !host.empty() &&
        !loopback_host(std::string_view(host.data(), host.size())))
        return answer(403, kText, "this server answers to loopback names only\n");
    const auto cookies = req[http::field::cookie];
    const std::string target(req.target());
    // Checked for each request: c.trusted does not let a later request on the connection through
    // without the token, it only ranks the connection in make_room().
    if (!has_token(target, std::string_view(cookies.data(), cookies.size())))
        return answer(403, kText,
                      "the front panel needs its token: open the address qvsim printed "
                      "(http://HOST:PORT/?token=...)\n");
    c.trusted = true;
    token_in_query = query_token(target).has_value();
    if (path == "/events") {
        if (method != http::verb::get) return answer(405, kText, "use GET\n", "GET");
        return start_events(c);
    }
    if (path == "/control") {
        if (method != http::verb::post) return answer(405, kText, "use POST\n", "POST");
        const auto type_field = req[http::field::content_type];
        const std::string_view type(type_field.data(), type_field.size());
        // A browser sends JSON from another site only after asking first
        // (which this server never grants), so no other page can drive the
        // instrument through the visitor's browser.
        if (!type.starts_with("application/json"))
            return answer(415, kText, "send the request as application/json\n");
        // The HTTP status is 200 whatever the dispatcher says; whether the command worked stands
        // in the answer line.
        return answer(200, "application/json", dispatcher_.handle_line(req.body()) + "\n");
    }
    const auto file = files_.find(path == "/" ? "/index.html" : path);
    // An unknown path gives 404 before the method is looked at, so a POST to it is not a 405.
    if (file == files_.end()) return answer(404, kText, "no such page: " + path + "\n");
    if (method != http::verb::get && method != http::verb::head)
        return answer(405, kText, "use GET\n", "GET, HEAD");
    answer(200, file->second.content_type, file->second.body);
}

void PanelServer::start_events(Client& c) {
    // An empty body without prepare_payload() leaves Content-Length out, as the length of a stream
    // is not known.
    http::response<http::empty_body> res{http::status::ok, 11};
    res.set(http::field::server, "qvsim");
    res.set(http::field::content_type, "text/event-stream");
    res.set(http::field::cache_control, "no-store");
    res.keep_alive(false); // the stream ends when the connection does
    std::ostringstream s;
    s << res.base() << "retry: 1000\n\n";
    const std::string head = s.str();
    c.out.append({reinterpret_cast<const std::uint8_t*>(head.data()), head.size()});
    // Everyone gets a change now; the newcomer gets the state as it is.
    push(sample());
    // Set only after push(): had it been set before, a changed state would have reached this
    // client twice, from push() and from the line below.
    c.events = true;
    c.in.clear();
    c.out.append({reinterpret_cast<const std::uint8_t*>(last_event_.data()), last_event_.size()});
}

// Takes the key and not a reference because it may drop the client; callers must not use theirs
// afterwards.
void PanelServer::flush(int key) {
    const auto it = clients_.find(key);
    if (it == clients_.end()) return;
    Client& c = *it->second;
    if (!c.out.write_to(c.fd.get(), true)) return drop(key);
    if (c.closing && c.out.empty() && !c.write_closed) {
        // Shut the sending side and drain what the client still sends, so
        // that the answer is not lost to a reset on close.
        ::shutdown(c.fd.get(), SHUT_WR);
        c.write_closed = true;
    }
    update_events(c);
}

void PanelServer::update_events(Client& c) {
    short events = POLLIN;
    if (!c.events && !c.closing && c.out.size() >= kAnswerBacklog) events = 0;
    // Asked for only while bytes wait; an idle socket is nearly always writable and would wake the
    // loop without end.
    if (!c.out.empty()) events |= POLLOUT;
    loop_.set_events(c.watch, events);
}

json PanelServer::sample() const {
    const json status = result_of(dispatcher_, "status");
    json state = json::object();
    // A member missing from the answer becomes null, so the page finds the same keys in each
    // event.
    for (const char* m : kStatusMembers) state[m] = status.contains(m) ? status[m] : json(nullptr);
    state["requests"] = dispatcher_.names();
    state["outputs"] = result_of(dispatcher_, "outputs");
    const auto names = dispatcher_.names();
    const bool has_display = std::find(names.begin(), names.end(), "display") != names.end();
    state["display"] = has_display ? result_of(dispatcher_, "display") : json(nullptr);
    return state;
}

void PanelServer::push(const json& state) {
    const bool real_time = state.value("pacing", std::string()) == "real time";
    // In real-time pacing the page runs its clock on by itself; flat out or
    // paused (where a test moves time in steps) it cannot, so there the time
    // is news too.
    json without_time = news_of(state);
    if (real_time) without_time.erase("time_ns");
    // Invalid UTF-8 in a string is replaced, where the default handler would throw. This rounded
    // text is only compared; the event below carries the full values, on one line, since a blank
    // line ends an event.
    std::string key = without_time.dump(-1, ' ', false, json::error_handler_t::replace);
    if (key == last_state_ && !last_event_.empty()) return;
    last_state_ = std::move(key);
    last_event_ =
        "event: state\ndata: " + state.dump(-1, ' ', false, json::error_handler_t::replace) +
        "\n\n";
    std::vector<int> behind, fed;
    for (auto& [fd, c] : clients_) {
        if (!c->events) continue;
        // The new event counts before it is queued, so the unsent bytes of a stream stay within
        // event_backlog.
        if (c->out.size() + last_event_.size() > limits_.event_backlog) {
            behind.push_back(fd);
            continue;
        }
        c->out.append(
            {reinterpret_cast<const std::uint8_t*>(last_event_.data()), last_event_.size()});
        fed.push_back(fd);
    }
    // Dropping and flushing wait until the walk over clients_ is done, as both can erase from it.
    for (int fd : behind) drop(fd);
    for (int fd : fed) flush(fd);
}

std::optional<WallNanos> PanelServer::after_step() {
    if (watchers() == 0) return std::nullopt;
    const WallNanos now = wall_();
    // With an interval of 20 ms, a sample at 100 ms and a call at 108 ms, this returns 12 ms. The
    // first call with a watcher has no earlier sample and takes one at once.
    if (last_sample_ && now - *last_sample_ < limits_.sample_interval)
        return *last_sample_ + limits_.sample_interval - now;
    last_sample_ = now;
    push(sample());
    return std::nullopt;
}

} // namespace sim
