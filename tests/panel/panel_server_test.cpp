#include "panel/panel_server.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "bridge_fixture.hpp"

namespace {

using nlohmann::json;
using qvtest::connect_to;
using qvtest::run_until;
using qvtest::settle;

// An instrument in miniature: `status` with a clock, `outputs` with a value
// the test changes, and a request that counts its calls.
struct FakeInstrument {
    FakeInstrument() {
        d.add("status", "", [this](const json&) {
            return json{{"time_ns", time_ns},         {"speed", "1"},    {"pacing", pacing},
                        {"model", "bench"},           {"serving", true}, {"mcus", json::array()},
                        {"ports", "not for the page"}};
        });
        d.add("outputs", "", [this](const json&) {
            ++samples;
            return json{{"value", value}, {"pad", pad}};
        });
        d.add("count", "", [this](const json&) { return json(++count); });
    }
    sim::ControlDispatcher d;
    long long time_ns = 0;
    std::string pacing = "real time";
    int value = 0;
    std::string pad;
    int count = 0;
    int samples = 0; // `outputs` answered
};

struct Response {
    int status = 0;
    std::string head;
    std::string body;
    bool closed = false; // the server ended the connection after it
};

class PanelTest : public ::testing::Test {
  protected:
    void SetUp() override { start({}); }
    void TearDown() override {
        for (int fd : fds_) ::close(fd);
    }

    void start(sim::PanelLimits limits) {
        server.reset();
        const auto www = dir.path() / "www";
        std::filesystem::create_directories(www / "img");
        std::ofstream(www / "index.html") << "<!doctype html><title>panel</title>";
        std::ofstream(www / "app.js") << "export const x = 1;\n";
        std::ofstream(www / "img" / "k.png") << "PNG";
        std::ofstream(www / "big.js") << std::string(64 * 1024, '/');
        server = std::make_unique<sim::PanelServer>(
            loop, sim::TcpEndpoint{"127.0.0.1", 0}, instrument.d, www, [this] { return wall; },
            limits);
    }

    int client() {
        const int fd = connect_to(server->port());
        fds_.push_back(fd);
        return fd;
    }

    // Whatever the server has sent on fd so far, letting the loop run until
    // `enough` holds for it or the server closes.
    std::string gather(int fd, const std::function<bool(const std::string&)>& enough,
                       bool* closed = nullptr) {
        std::string got;
        bool eof = false;
        run_until(loop, [&] {
            char buf[65536];
            for (;;) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) {
                    got.append(buf, static_cast<std::size_t>(n));
                    continue;
                }
                eof = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
                break;
            }
            return eof || enough(got);
        });
        if (closed) *closed = eof;
        return got;
    }

    // What arrived on fd while the loop handled everything pending.
    std::string pending(int fd) {
        settle(loop);
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }

    Response exchange(int fd, std::string_view raw) {
        qvtest::write_all(fd, raw);
        Response r;
        const bool head_only = raw.starts_with("HEAD ");
        const std::string got = gather(
            fd,
            [&](const std::string& s) {
                const auto end = s.find("\r\n\r\n");
                if (end == std::string::npos) return false;
                const auto cl = s.find("Content-Length: ");
                if (head_only || cl == std::string::npos || cl > end) return true;
                return s.size() >= end + 4 + std::stoul(s.substr(cl + 16));
            },
            &r.closed);
        const auto end = got.find("\r\n\r\n");
        if (got.size() < 12 || end == std::string::npos) return r;
        r.status = std::stoi(got.substr(9, 3));
        r.head = got.substr(0, end);
        r.body = got.substr(end + 4);
        if (!r.closed) {
            // Closed right after the answer, or kept open for the next one?
            settle(loop);
            char c;
            r.closed = ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
        }
        return r;
    }

    Response get(std::string_view raw) { return exchange(client(), raw); }

    static std::string post(std::string_view body, std::string_view type = "application/json") {
        return "POST /control HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + std::string(type) +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               std::string(body);
    }

    // Opens an event stream and returns the descriptor with the header and
    // first event read.
    int watch(std::string* first = nullptr) {
        const int fd = client();
        qvtest::write_all(fd, "GET /events HTTP/1.1\r\nHost: localhost\r\n\r\n");
        const std::string got = gather(fd, [](const std::string& s) {
            return s.find("event: state") != std::string::npos && s.ends_with("\n\n");
        });
        EXPECT_NE(got.find("text/event-stream"), std::string::npos) << got;
        if (first) *first = got;
        return fd;
    }

    qvtest::ScratchDir dir;
    sim::EventLoop loop;
    FakeInstrument instrument;
    sim::WallNanos wall = 1'000'000'000;
    std::unique_ptr<sim::PanelServer> server;

  private:
    std::vector<int> fds_;
};

TEST_F(PanelTest, ServesThePageByPathAndRefusesWhatItDoesNotServe) {
    struct Case {
        const char* request;
        int status;
        const char* in_head; // expected in the answer's header
        const char* body;    // expected as the body, or null
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", 200, "text/html", "<!doctype html><title>panel</title>"},
        {"GET /index.html?fresh=1 HTTP/1.1\r\n\r\n", 200, "text/html", nullptr},
        {"GET /app.js HTTP/1.1\r\n\r\n", 200, "text/javascript", "export const x = 1;\n"},
        {"GET /img/k.png HTTP/1.1\r\n\r\n", 200, "image/png", "PNG"},
        {"HEAD / HTTP/1.1\r\n\r\n", 200, "Content-Length: 35", ""},
        {"GET /missing.js HTTP/1.1\r\n\r\n", 404, "text/plain", nullptr},
        {"GET /../www/index.html HTTP/1.1\r\n\r\n", 404, "", nullptr},
        {"GET /img HTTP/1.1\r\n\r\n", 404, "", nullptr},
        {"DELETE / HTTP/1.1\r\n\r\n", 405, "Allow: GET, HEAD", nullptr},
        {"POST /app.js HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405, "Allow: GET, HEAD", nullptr},
        {"BREW / HTTP/1.1\r\n\r\n", 405, "Allow: GET, HEAD", nullptr},
        {"GET /control HTTP/1.1\r\n\r\n", 405, "Allow: POST", nullptr},
        {"POST /events HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405, "Allow: GET", nullptr},
        {"PUT /nowhere HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 404, "", nullptr},
        {"GET / HTTP/1.1\r\nHost: localhost:7170\r\n\r\n", 200, "text/html", nullptr},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1:7170\r\n\r\n", 200, "text/html", nullptr},
        {"GET / HTTP/1.1\r\nHost: [::1]:7170\r\n\r\n", 200, "text/html", nullptr},
        // A site that pointed its own name at 127.0.0.1 gets nothing.
        {"GET / HTTP/1.1\r\nHost: evil.example:7170\r\n\r\n", 403, "", nullptr},
        {"GET / HTTP/1.1\r\nHost: 127.0.0.1.evil.example\r\n\r\n", 403, "", nullptr},
        {"POST /control HTTP/1.1\r\nHost: evil.example\r\nContent-Type: "
         "application/json\r\nContent-Length: 15\r\n\r\n{\"cmd\":\"count\"}",
         403, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const Response r = get(c.request);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.head.find(c.in_head), std::string::npos) << r.head;
        if (c.body) {
            EXPECT_EQ(r.body, c.body);
        }
        EXPECT_FALSE(r.closed) << "a well-formed request keeps the connection";
    }
    EXPECT_EQ(instrument.count, 0);
}

TEST_F(PanelTest, KeepAliveConnectionAnswersPipelinedRequestsInOrder) {
    const int fd = client();
    qvtest::write_all(fd, "GET /app.js HTTP/1.1\r\n\r\n" + post(R"({"cmd":"count"})") +
                              "GET /nope HTTP/1.1\r\nConnection: close\r\n\r\n");
    bool closed = false;
    const std::string got = gather(
        fd, [](const std::string&) { return false; }, &closed);
    EXPECT_TRUE(closed) << "Connection: close ends it after the last answer";
    const auto a = got.find("200 OK"), b = got.find(R"({"ok":true,"result":1})"),
               c = got.find("404 Not Found");
    ASSERT_NE(c, std::string::npos) << got;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
}

TEST_F(PanelTest, ControlRequestsGoThroughTheDispatcher) {
    Response r = get(post(R"({"cmd":"count","id":7})"));
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.head.find("application/json"), std::string::npos);
    EXPECT_EQ(json::parse(r.body), json::parse(R"({"ok":true,"result":1,"id":7})"));
    // The dispatcher's own errors come back as its answers.
    r = get(post(R"({"cmd":"nonsense"})"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(json::parse(r.body)["ok"], false);
    EXPECT_EQ(json::parse(r.body)["error"],
              instrument.d.handle(json{{"cmd", "nonsense"}})["error"]);
    r = get(post("{not json"));
    EXPECT_EQ(json::parse(r.body)["ok"], false);
    // Only JSON: a form post from another site never reaches the instrument.
    r = get(post(R"({"cmd":"count"})", "text/plain"));
    EXPECT_EQ(r.status, 415);
    EXPECT_EQ(instrument.count, 1);
}

TEST_F(PanelTest, MalformedAndOversizedRequestsGetAnErrorAndTheServerGoesOn) {
    start(sim::PanelLimits{.header_bytes = 1024, .body_bytes = 256});
    struct Case {
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"GARBAGE\r\n\r\n", 400},
        {"GET / HTTP/9\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nBad Header\r\n\r\n", 400},
        {"POST /control HTTP/1.1\r\nContent-Length: twelve\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nX-Fill: " + std::string(2000, 'x') + "\r\n\r\n", 431},
        // Far too long and never finished: refused without waiting for its end.
        {"GET / HTTP/1.1\r\nX-Fill: " + std::string(5000, 'x'), 431},
        {post(std::string(300, ' ')), 413},
        {"POST /control HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: "
         "99999999\r\n\r\n{",
         413},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 60));
        const Response r = get(c.request);
        EXPECT_EQ(r.status, c.status) << r.head;
        EXPECT_TRUE(r.closed);
    }
    EXPECT_EQ(get("GET / HTTP/1.1\r\n\r\n").status, 200);
    EXPECT_EQ(instrument.count, 0);
}

TEST_F(PanelTest, ConnectionsBeyondTheLimitAreTurnedAway) {
    start(sim::PanelLimits{.connections = 2});
    const int a = client(), b = client();
    settle(loop);
    const Response turned_away = get("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(turned_away.status, 503);
    EXPECT_TRUE(turned_away.closed);
    EXPECT_EQ(exchange(a, "GET / HTTP/1.1\r\n\r\n").status, 200);
    ::shutdown(b, SHUT_RDWR);
    // One that was answered and told to go counts no more once someone needs the room.
    ASSERT_TRUE(run_until(loop, [&] { return server->connections() == 2; }));
    EXPECT_EQ(get("GET / HTTP/1.1\r\n\r\n").status, 200);
}

TEST_F(PanelTest, EveryWatcherGetsTheStateNowAndEachChangeOnce) {
    instrument.value = 5;
    std::string first;
    const int a = watch(&first);
    const auto data = first.substr(first.find("data: ") + 6);
    const json state = json::parse(data.substr(0, data.find('\n')));
    EXPECT_EQ(state["outputs"]["value"], 5);
    EXPECT_EQ(state["model"], "bench");
    EXPECT_FALSE(state.contains("ports"));
    EXPECT_TRUE(state["display"].is_null()) << "this instrument has no display request";
    EXPECT_NE(std::find(state["requests"].begin(), state["requests"].end(), "count"),
              state["requests"].end());
    const int b = watch();
    EXPECT_EQ(server->watchers(), 2u);

    // Nothing changed, or only the clock (the page runs its own): no bytes.
    wall += 100'000'000;
    instrument.time_ns += 100'000'000;
    EXPECT_EQ(server->after_step(), std::nullopt);
    EXPECT_EQ(pending(a), "");
    EXPECT_EQ(pending(b), "");

    instrument.value = 6;
    wall += 100'000'000;
    EXPECT_EQ(server->after_step(), std::nullopt);
    for (int fd : {a, b}) {
        const std::string got = pending(fd);
        EXPECT_EQ(got.find("event: state"), 0u) << got;
        EXPECT_NE(got.find(R"("value":6)"), std::string::npos);
        EXPECT_EQ(got.find("event: state", 1), std::string::npos) << "exactly one event";
    }

    // Flat out, the page cannot run the clock on: time alone is news.
    instrument.pacing = "flat out";
    instrument.time_ns += 1;
    wall += 100'000'000;
    server->after_step();
    EXPECT_NE(pending(a).find("flat out"), std::string::npos);

    // Paused, a test moves time in steps: each step alone is news as well.
    instrument.pacing = "paused";
    wall += 100'000'000;
    server->after_step();
    EXPECT_NE(pending(a).find("\"paused\""), std::string::npos);
    instrument.time_ns += 50'000'000;
    wall += 100'000'000;
    server->after_step();
    EXPECT_NE(pending(a).find("event: state"), std::string::npos);
}

TEST_F(PanelTest, SamplesAtMostOncePerIntervalAndAsksForTheCallThatTakesTheLast) {
    const int a = watch();
    wall += 50'000'000;
    instrument.value = 1;
    EXPECT_EQ(server->after_step(), std::nullopt); // sampled and sent
    EXPECT_NE(pending(a).find(R"("value":1)"), std::string::npos);
    instrument.value = 2;
    wall += 5'000'000;
    EXPECT_EQ(server->after_step(), sim::PanelLimits{}.sample_interval - 5'000'000);
    EXPECT_EQ(pending(a), "");
    wall += sim::PanelLimits{}.sample_interval;
    EXPECT_EQ(server->after_step(), std::nullopt);
    EXPECT_NE(pending(a).find(R"("value":2)"), std::string::npos);
}

TEST_F(PanelTest, NoWatcherNoSample) {
    instrument.value = 1;
    EXPECT_EQ(server->after_step(), std::nullopt);
    EXPECT_EQ(instrument.samples, 0);
    const int c = client();
    qvtest::write_all(c, "GET /events HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(run_until(loop, [&] { return server->watchers() == 1; }));
    const int seen = instrument.samples;
    ::close(c);
    ASSERT_TRUE(run_until(loop, [&] { return server->connections() == 0; }));
    instrument.value = 2;
    wall += sim::PanelLimits{}.sample_interval;
    EXPECT_EQ(server->after_step(), std::nullopt);
    EXPECT_EQ(instrument.samples, seen) << "a browser that went away costs nothing";
}

TEST_F(PanelTest, AWatcherThatStopsReadingIsDroppedAndCostsTheOthersNothing) {
    start(sim::PanelLimits{.event_backlog = 256 * 1024});
    instrument.pad.assign(32 * 1024, 'p');
    const int reader = watch();
    const int stuck = client();
    const int small = 4096;
    ::setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    qvtest::write_all(stuck, "GET /events HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(run_until(loop, [&] { return server->watchers() == 2; }));
    int received = 0;
    for (int i = 1; i <= 400 && server->watchers() == 2; ++i) {
        instrument.value = i;
        wall += sim::PanelLimits{}.sample_interval;
        server->after_step();
        const std::string got = gather(reader, [&](const std::string& s) {
            return s.find("\"value\":" + std::to_string(i) + "}") != std::string::npos;
        });
        received += got.empty() ? 0 : 1;
    }
    EXPECT_EQ(server->watchers(), 1u) << "the stuck watcher was dropped";
    EXPECT_GT(received, 8) << "the reader kept up all the while";
    instrument.value = -1;
    wall += sim::PanelLimits{}.sample_interval;
    server->after_step();
    EXPECT_NE(gather(reader, [](const std::string& s) { return s.find(R"("value":-1)") != s.npos; })
                  .find(R"("value":-1)"),
              std::string::npos);
}

TEST_F(PanelTest, AClientThatNeverReadsItsAnswersIsNotReadFromEither) {
    const int stuck = client();
    // A thousand requests for a large file (64 MiB of answers, far beyond
    // what the kernel buffers hold), none of whose answers are read; the
    // counting request after each shows how far the server got.
    constexpr int kPairs = 1000;
    std::string many;
    for (int i = 0; i < kPairs; ++i)
        many += "GET /big.js HTTP/1.1\r\n\r\n" + post(R"({"cmd":"count"})");
    std::size_t sent = 0;
    auto send_more = [&] {
        const ssize_t n = ::send(stuck, many.data() + sent, many.size() - sent, MSG_DONTWAIT);
        if (n > 0) sent += static_cast<std::size_t>(n);
    };
    send_more();
    ASSERT_GT(sent, 0u);
    settle(loop);
    EXPECT_LT(instrument.count, kPairs / 2) << "requests wait until their answers are read";
    const int served = instrument.count;
    settle(loop);
    EXPECT_EQ(instrument.count, served) << "and stay waiting";
    EXPECT_EQ(get("GET / HTTP/1.1\r\n\r\n").status, 200) << "others are served meanwhile";

    // Once it reads, every request it sent is answered.
    std::size_t read = 0;
    for (int i = 0; i < 100000 && instrument.count < kPairs; ++i) {
        loop.run_once(std::chrono::milliseconds(10));
        char buf[1 << 16];
        for (ssize_t n; (n = ::recv(stuck, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
            read += static_cast<std::size_t>(n);
        send_more();
    }
    EXPECT_EQ(instrument.count, kPairs);
    EXPECT_GT(read, std::size_t{kPairs - 1} * 64 * 1024) << "the file answers came through";
}

TEST(PanelServerSetup, RefusesAFolderWithoutThePage) {
    qvtest::ScratchDir dir;
    sim::EventLoop loop;
    sim::ControlDispatcher d;
    EXPECT_THROW(sim::PanelServer(loop, sim::TcpEndpoint{"127.0.0.1", 0}, d, dir.path(),
                                  [] { return sim::WallNanos{0}; }),
                 std::runtime_error);
}

} // namespace
