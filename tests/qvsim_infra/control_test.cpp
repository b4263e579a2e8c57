#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>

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
        {"{\"cmd\": \"add\"}", "missing member \"n\""},
        {"{\"cmd\": \"add\", \"n\": \"1\"}", "\"n\" must be a number"},
        {"{\"cmd\": \"add\", \"n\": -1}", "must not be negative"},
        {"{\"cmd\": \"typed\", \"n\": \"x\"}", "bad arguments"},
        {"{\"cmd\": \"typed\"}", "bad arguments"},
        {"{\"cmd\": \"add\", \"n\": 1, \"m\": 2}", "takes no member \"m\" (it takes: n)"},
        {"{\"cmd\": \"help\", \"verbose\": true}", "it takes no arguments"},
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

class ControlServerTest : public ::testing::Test {
  protected:
    ControlServerTest() : server(loop, dir.path() / "control.sock", counter.d) {}
    int connect_client() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, server.path().c_str());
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
    qvtest::write_all(fd, "d\",\"n\":2}\nnot json\n");
    const std::string got = read_lines(fd, 3);
    std::vector<json> answers;
    std::istringstream in(got);
    for (std::string line; std::getline(in, line);) answers.push_back(json::parse(line));
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0]["result"]["value"], 1);
    EXPECT_EQ(answers[1]["result"]["value"], 3);
    EXPECT_EQ(answers[2]["ok"], false);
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

} // namespace
