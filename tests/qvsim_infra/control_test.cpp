#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <sstream>

#include "bridge_fixture.hpp"
#include "control/control_dispatcher.hpp"
#include "control/control_server.hpp"

namespace {

using nlohmann::json;

// A dispatcher with one request that changes state, to see that bad requests
// leave it alone.
struct Counter {
    Counter() {
        d.add(
            "add", "adds n",
            [this](const json& r) {
                const double n = sim::require_number(r, "n");
                if (n < 0) throw sim::ControlError("n must not be negative");
                value += static_cast<int>(n);
                return json{{"value", value}};
            },
            std::vector<std::string>{"n"});
        d.add(
            "big", "a 2 KB answer, as large as a status",
            [](const json&) { return json(std::string(2048, 'b')); }, std::vector<std::string>{});
        d.add("typed", "reads a member with the wrong type", [this](const json& r) {
            value += r.at("n").get<int>(); // throws before adding on a bad type
            return json(value);
        });
    }
    sim::ControlDispatcher d;
    int value = 0;
};

TEST(ControlDispatcher, BadRequestsAreAnsweredWithAnErrorAndChangeNothing) {
    struct Case {
        const char* line;
        const char* error_contains;
    };
    const Case cases[] = {
        {"", "malformed JSON"},
        {"{\"cmd\": \"add\", \"n\": 1", "malformed JSON"},
        {"[1, 2]", "JSON object"},
        {"\"add\"", "JSON object"},
        {"{\"n\": 1}", "\"cmd\""},
        {"{\"cmd\": 7}", "\"cmd\""},
        {"{\"cmd\": \"sub\", \"n\": 1}", "unknown cmd \"sub\""},
        {"{\"cmd\": \"s\\u0000b\"}", "unknown cmd \"s\\u0000b\" (known: add, big, help, typed)"},
        {"{\"cmd\": \"add\"}", "missing member \"n\""},
        {"{\"cmd\": \"add\", \"n\": \"1\"}", "\"n\" must be a number"},
        {"{\"cmd\": \"add\", \"n\": -1}", "must not be negative"},
        {"{\"cmd\": \"typed\", \"n\": \"x\"}", "bad arguments"},
        {"{\"cmd\": \"typed\"}", "bad arguments"},
        {"{\"cmd\": \"add\", \"n\": 1, \"m\": 2}", "takes no member \"m\" (it takes: n)"},
        {"{\"cmd\": \"help\", \"verbose\": true}", "it takes no arguments"},
        // Numbers a double cannot hold.
        {"1e309", "malformed JSON"},
        {"{\"cmd\": \"add\", \"n\": 1, \"id\": 1e400}", "malformed JSON"},
        {"{\"cmd\": \"add\", \"n\": -1e309}", "malformed JSON"},
    };
    Counter c;
    for (const auto& tc : cases) {
        const json a = json::parse(c.d.handle_line(tc.line));
        EXPECT_EQ(a["ok"], false) << tc.line;
        EXPECT_FALSE(a.contains("result")) << tc.line;
        EXPECT_NE(a.value("error", "").find(tc.error_contains), std::string::npos)
            << tc.line << " → " << a.dump();
    }
    EXPECT_EQ(c.value, 0);
}

TEST(ControlDispatcher, GoodRequestsCarryTheirResultAndId) {
    Counter c;
    json a = json::parse(c.d.handle_line(R"({"cmd": "add", "n": 2, "id": "q1"})"));
    EXPECT_EQ(a, (json{{"ok", true}, {"id", "q1"}, {"result", {{"value", 2}}}}));
    a = json::parse(c.d.handle_line("{\"cmd\":\"add\",\"n\":3}\r"));
    EXPECT_EQ(a["result"]["value"], 5);
    a = json::parse(c.d.handle_line(R"({"cmd": "help"})"));
    EXPECT_EQ(a["result"]["add"], "adds n");
    EXPECT_THROW(c.d.add("add", "", [](const json&) { return json(); }), std::logic_error);
}

// Copying and printing a value recurse once per level: a deep `id` is refused
// before it is parsed, while brackets inside strings are only text.
TEST(ControlDispatcher, DeepNestingIsRefusedAtItsLimit) {
    Counter c;
    auto with_id = [](const std::string& id) {
        return "{\"cmd\": \"add\", \"n\": 1, \"id\": " + id + "}";
    };
    const int limit = sim::ControlDispatcher::kMaxDepth;
    // The request object is one level, so the id may nest limit - 1 deep.
    const std::string ok_id = std::string(limit - 1, '[') + std::string(limit - 1, ']');
    EXPECT_EQ(json::parse(c.d.handle_line(with_id(ok_id)))["ok"], true);
    for (const std::size_t depth : {std::size_t(limit), std::size_t(100000)}) {
        const std::string deep = std::string(depth, '[') + std::string(depth, ']');
        const json a = json::parse(c.d.handle_line(with_id(deep)));
        EXPECT_EQ(a["ok"], false);
        EXPECT_EQ(a["error"], "request nested deeper than 64 levels");
    }
    const std::string text = "\"" + std::string(1000, '[') + "\\\"{\"";
    EXPECT_EQ(json::parse(c.d.handle_line(with_id(text)))["id"], std::string(1000, '[') + "\"{");
    EXPECT_EQ(c.value, 2);
}

// A request of several forms, one addressing a part: the form its first
// lead names decides what else it may carry; one naming no form reaches the
// handler, which says what it needs.
TEST(ControlDispatcher, FormsAreCheckedByTheLeadTheRequestCarries) {
    static constexpr const char* kNeeds = "set needs one of: part, level, mode";
    sim::ControlDispatcher d;
    int handled = 0;
    d.add(
        "set", "",
        [&handled](const json&) -> json {
            ++handled;
            throw sim::ControlError(kNeeds);
        },
        sim::RequestArguments::of_forms(
            {{"part", {}, {{"level", {"fine"}}, {"mode"}}}, {"level", {"fine"}}, {"mode"}}));
    struct Case {
        const char* line;
        const char* error;
        int handled; // 1: the members passed and the handler ran
    };
    const Case cases[] = {
        {R"({"cmd": "set", "level": 1, "fine": true})", kNeeds, 1},
        {R"({"cmd": "set", "level": 1, "mode": 2})",
         "set: member \"mode\" does not go with \"level\"", 0},
        {R"({"cmd": "set", "mode": 2, "fine": true})",
         "set: member \"fine\" does not go with \"mode\"", 0},
        {R"({"cmd": "set", "part": "A", "mode": 2, "id": 7})", kNeeds, 1},
        {R"({"cmd": "set", "part": "A", "level": 1, "fine": 1})", kNeeds, 1},
        {R"({"cmd": "set", "part": "A", "mode": 2, "fine": 1})",
         "set: member \"fine\" does not go with \"mode\"", 0},
        // The part alone, or with members of no form: the handler says what it needs.
        {R"({"cmd": "set", "part": "A", "other": 1})", kNeeds, 1},
        {R"({"cmd": "set", "other": 1})", kNeeds, 1},
    };
    for (const Case& c : cases) {
        handled = 0;
        const json a = json::parse(d.handle_line(c.line));
        EXPECT_EQ(a.value("error", ""), c.error) << c.line;
        EXPECT_EQ(handled, c.handled) << c.line;
    }
}

class ControlServerTest : public ::testing::Test {
  protected:
    ControlServerTest() : server(loop, dir.path() / "control.sock", counter.d) {}

    int connect_client() { return connect_client(server); }
    static int connect_client(const sim::ControlServer& to) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, to.path().c_str());
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        return fd;
    }
    std::string read_lines(int fd, int lines) {
        std::string s;
        for (int i = 0; i < 200 && std::count(s.begin(), s.end(), '\n') < lines; ++i) {
            loop.run_once(std::chrono::milliseconds(10));
            char buf[1024];
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) s.append(buf, static_cast<std::size_t>(n));
        }
        return s;
    }

    qvtest::ScratchDir dir;
    sim::EventLoop loop;
    Counter counter;
    sim::ControlServer server;
};

TEST_F(ControlServerTest, SocketIsPrivateToItsOwner) {
    struct stat st {};
    ASSERT_EQ(::stat(server.path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ControlServerTest, AnswersEachLineInOrderAcrossSplitWrites) {
    const int fd = connect_client();
    qvtest::write_all(fd, "{\"cmd\":\"add\",\"n\":1}\n\n{\"cmd\":\"ad");
    qvtest::settle(loop);
    qvtest::write_all(fd, "d\",\"n\":2}\nnot json\n \r\n");
    const std::string got = read_lines(fd, 5);
    std::vector<json> answers;
    std::istringstream in(got);
    for (std::string line; std::getline(in, line);) answers.push_back(json::parse(line));
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(answers[0]["result"]["value"], 1);
    // A blank line is answered too: a client waiting for its answer hears why.
    EXPECT_EQ(answers[1]["ok"], false);
    EXPECT_NE(answers[1]["error"].get<std::string>().find("empty line"), std::string::npos);
    EXPECT_EQ(answers[2]["result"]["value"], 3);
    EXPECT_NE(answers[3]["error"].get<std::string>().find("malformed JSON"), std::string::npos);
    EXPECT_NE(answers[4]["error"].get<std::string>().find("empty line"), std::string::npos);
    ::close(fd);
}

TEST_F(ControlServerTest, PartialLineOfADepartingClientIsDropped) {
    const int fd = connect_client();
    qvtest::write_all(fd, "{\"cmd\":\"add\",\"n\":5}");
    qvtest::settle(loop);
    ::close(fd);
    ASSERT_TRUE(qvtest::run_until(loop, [&] { return server.clients() == 0; }));
    EXPECT_EQ(counter.value, 0);
    const int other = connect_client(); // the server is still there
    qvtest::write_all(other, "{\"cmd\":\"add\",\"n\":1}\n");
    EXPECT_NE(read_lines(other, 1).find("\"value\":1"), std::string::npos);
    ::close(other);
}

TEST_F(ControlServerTest, OverlongLineIsRefusedAndTheNextOneServed) {
    const int fd = connect_client();
    std::string junk(sim::ControlServer::kMaxLine + 10, 'x');
    junk += "\n{\"cmd\":\"add\",\"n\":1}\n";
    std::size_t sent = 0;
    while (sent < junk.size()) {
        const ssize_t n = ::send(fd, junk.data() + sent, junk.size() - sent, MSG_DONTWAIT);
        if (n > 0) sent += static_cast<std::size_t>(n);
        loop.run_once(std::chrono::milliseconds(1));
    }
    const std::string got = read_lines(fd, 2);
    EXPECT_NE(got.find("longer than"), std::string::npos);
    EXPECT_NE(got.find("\"value\":1"), std::string::npos);
    ::close(fd);
}

std::vector<json> parse_lines(const std::string& text) {
    std::vector<json> v;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) v.push_back(json::parse(line));
    return v;
}

// A client that sends far more than its answers' worth before it reads gets
// every answer whole and in order; meanwhile it holds up nobody else, and the
// server stops reading its requests rather than growing without bound.
TEST_F(ControlServerTest, ClientThatDoesNotReadGetsEveryAnswerAndSlowsOnlyItself) {
    const int greedy = connect_client();
    std::string requests;
    for (int i = 0; i < 1000; ++i)
        requests += "{\"cmd\":\"big\",\"id\":" + std::to_string(i) + "}\n";
    std::size_t sent = 0;
    for (int i = 0; i < 2000 && sent < requests.size(); ++i) {
        const ssize_t n =
            ::send(greedy, requests.data() + sent, requests.size() - sent, MSG_DONTWAIT);
        if (n > 0) sent += static_cast<std::size_t>(n);
        loop.run_once(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(sent, requests.size());
    qvtest::settle(loop);
    // The greedy client's answers wait in its socket and the server's buffer:
    // only the first few dozen have been worked out so far.
    int unread = 0;
    ASSERT_EQ(::ioctl(greedy, FIONREAD, &unread), 0);
    EXPECT_LT(unread, 1000 * 2048);

    const int other = connect_client();
    qvtest::write_all(other, "{\"cmd\":\"add\",\"n\":1}\n");
    EXPECT_EQ(parse_lines(read_lines(other, 1)).at(0)["result"]["value"], 1);
    ::close(other);

    std::string got;
    for (int i = 0; i < 20000 && std::count(got.begin(), got.end(), '\n') < 1000; ++i) {
        loop.run_once(std::chrono::milliseconds(0));
        char buf[65536];
        const ssize_t n = ::recv(greedy, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    const std::vector<json> answers = parse_lines(got);
    ASSERT_EQ(answers.size(), 1000u);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_EQ(answers[i]["id"], i);
        EXPECT_EQ(answers[i]["result"], std::string(2048, 'b'));
    }
    ::close(greedy);
}

// `printf '...' | socat - UNIX:control.sock`: the client has stopped
// sending before the answers come; they still reach it, then the end.
TEST_F(ControlServerTest, ClientThatShutsDownSendingStillGetsItsAnswers) {
    const int fd = connect_client();
    qvtest::write_all(fd, "{\"cmd\":\"add\",\"n\":1}\n{\"cmd\":\"add\",\"n\":2}\n{\"cmd\":\"add\"");
    ::shutdown(fd, SHUT_WR);
    const std::vector<json> answers = parse_lines(read_lines(fd, 2));
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[1]["result"]["value"], 3);
    ASSERT_TRUE(qvtest::run_until(loop, [&] { return server.clients() == 0; }));
    EXPECT_EQ(::recv(fd, nullptr, 0, 0), 0); // the server closed its side
    EXPECT_EQ(counter.value, 3);             // the partial last line is no request
    ::close(fd);
}

// A burst of connects waits in the listen queue; none is refused by the
// system. The server takes kMaxClients of them; each one beyond reads why it
// is turned away, then the end, and holds no descriptor of the server's.
TEST_F(ControlServerTest, BurstOfConnectsIsQueuedAndThoseBeyondTheLimitAreToldWhy) {
    std::vector<int> fds;
    int refused = 0;
    for (int i = 0; i < 500; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, server.path().c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ++refused;
        fds.push_back(fd);
    }
    EXPECT_EQ(refused, 0);
    std::size_t turned_away = 0;
    ASSERT_TRUE(qvtest::run_until(loop, [&] {
        turned_away = 0;
        for (const int fd : fds) {
            char buf[256];
            const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
            if (n > 0 && std::string_view(buf, static_cast<std::size_t>(n)).find("too many") !=
                             std::string_view::npos)
                ++turned_away;
        }
        return turned_away == 500 - sim::ControlServer::kMaxClients;
    }));
    EXPECT_EQ(server.clients(), sim::ControlServer::kMaxClients);
    // Those served are served; once one leaves, a newcomer takes its place.
    qvtest::write_all(fds[0], "{\"cmd\":\"add\",\"n\":1}\n");
    EXPECT_EQ(parse_lines(read_lines(fds[0], 1)).at(0)["result"]["value"], 1);
    ::close(fds[0]);
    ASSERT_TRUE(qvtest::run_until(
        loop, [&] { return server.clients() == sim::ControlServer::kMaxClients - 1; }));
    const int late = connect_client();
    qvtest::write_all(late, "{\"cmd\":\"add\",\"n\":2}\n");
    EXPECT_EQ(parse_lines(read_lines(late, 1)).at(0)["result"]["value"], 3);
    ::close(late);
    for (std::size_t i = 1; i < fds.size(); ++i) ::close(fds[i]);
}

// A line begun and never ended gets an error and the end of the connection
// once its time is up; an idle client that has begun nothing stays.
TEST_F(ControlServerTest, AStalledLineTimesOutWhileAnIdleClientStays) {
    sim::ControlServer quick(loop, dir.path() / "quick.sock", counter.d,
                             std::chrono::milliseconds(50));
    const int idle = connect_client(quick);
    const int stalled = connect_client(quick);
    qvtest::write_all(stalled, "{\"cmd\":\"add\",\"n\"");
    std::string got;
    ASSERT_TRUE(qvtest::run_until(loop, [&] {
        char buf[512];
        const ssize_t n = ::recv(stalled, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        return n == 0;
    }));
    const std::vector<json> answers = parse_lines(got);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NE(answers[0]["error"].get<std::string>().find("not ended within"), std::string::npos);
    EXPECT_EQ(quick.clients(), 1u);
    EXPECT_EQ(counter.value, 0);
    qvtest::write_all(idle, "{\"cmd\":\"add\",\"n\":1}\n");
    EXPECT_EQ(parse_lines(read_lines(idle, 1)).at(0)["result"]["value"], 1);
    ::close(idle);
    ::close(stalled);
}

// Out of descriptors, accept() fails and the connection stays queued: the
// server pauses instead of being woken for it again and again, and takes the
// client once a descriptor is free.
TEST_F(ControlServerTest, OutOfDescriptorsTheServerPausesAndLaterAccepts) {
    const int fd = connect_client();
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    const int probe = ::dup(0); // the lowest free descriptor
    ::close(probe);
    rlimit tight = old;
    tight.rlim_cur = static_cast<rlim_t>(probe); // no descriptor left to accept with
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    int handled = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until)
        handled += loop.run_once(std::chrono::milliseconds(20));
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_EQ(server.clients(), 0u);
    // At most one failed accept and one resume every back-off.
    EXPECT_LE(handled, 2 * (300 / sim::kAcceptBackoff.count() + 1));
    qvtest::write_all(fd, "{\"cmd\":\"add\",\"n\":4}\n");
    EXPECT_EQ(parse_lines(read_lines(fd, 1)).at(0)["result"]["value"], 4);
    ::close(fd);
}

} // namespace
