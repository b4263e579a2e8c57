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
            return json{{"value", value},
                        {"pad", pad},
                        {"module", {{"celsius", celsius}, {"ext_enable", ext_enable}}}};
        });
        d.add("count", "", [this](const json&) { return json(++count); });
    }
    sim::ControlDispatcher d;
    long long time_ns = 0;
    std::string pacing = "real time";
    int value = 0;
    std::string pad;
    double celsius = 25.0;
    bool ext_enable = false;
    int count = 0;
    int samples = 0; // `outputs` answered
};

// A status of 0 means that no complete header arrived.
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
            loop, sim::TcpEndpoint{"127.0.0.1", 0}, kToken, instrument.d, www,
            [this] { return wall; }, limits);
    }

    static constexpr const char* kToken = "5ecre7";

    // The requests in `raw` as the page sends them: with the cookie that
    // carries the token.
    std::string authed(std::string raw) const {
        const std::string cookie = "Cookie: " + server->cookie_name() + "=" + kToken + "\r\n";
        for (std::size_t at = raw.find("HTTP/1.1\r\n"); at != std::string::npos;
             at = raw.find("HTTP/1.1\r\n", at + 1)) {
            raw.insert(at + 10, cookie);
        }
        return raw;
    }

    int client() {
        // The descriptor is recorded for TearDown. The kernel can complete the connection before
        // the server accepts it, so a test that depends on acceptance has to turn the loop first.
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
                // A blocking read would stop the very thread that has to run the server, so this
                // takes what is there and leaves the waiting to run_until.
                const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (n > 0) {
                    got.append(buf, static_cast<std::size_t>(n));
                    continue;
                }
                // An error other than "nothing there yet", such as a reset, counts as the end too;
                // otherwise the wait would go on for bytes that cannot come.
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
        // One read of at most 64 KiB, enough for the small events checked with it. An empty string
        // means that no bytes came.
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    }

    Response exchange(int fd, std::string_view raw, bool with_token = true) {
        qvtest::write_all(fd, with_token ? authed(std::string(raw)) : std::string(raw));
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

    Response get(std::string_view raw, bool with_token = true) {
        return exchange(client(), raw, with_token);
    }

    static std::string post(std::string_view body, std::string_view type = "application/json") {
        return "POST /control HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + std::string(type) +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               std::string(body);
    }

    // Opens an event stream and returns the descriptor with the header and
    // first event read.
    int watch(std::string* first = nullptr) {
        const int fd = client();
        qvtest::write_all(fd, authed("GET /events HTTP/1.1\r\nHost: localhost\r\n\r\n"));
        const std::string got = gather(fd, [](const std::string& s) {
            return s.find("event: state") != std::string::npos && s.ends_with("\n\n");
        });
        EXPECT_NE(got.find("text/event-stream"), std::string::npos) << got;
        if (first) *first = got;
        return fd;
    }

    // The server is built from the members above it and its clock reads wall through this. Being
    // declared after them it is destroyed before them, so keep it below.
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
    // An unknown path is 404 even with a wrong method, as PUT /nowhere shows, while a known path
    // with a wrong method is 405 and names the allowed ones. A path that climbs out of the folder
    // is 404 although it leads back to a real file. Requests without a Host header are answered,
    // and the port given in Host need not be the one the kernel chose.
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
    // The last case is a complete 15-byte count request, so only its Host header kept it from
    // running.
    EXPECT_EQ(instrument.count, 0);
}

TEST_F(PanelTest, KeepAliveConnectionAnswersPipelinedRequestsInOrder) {
    const int fd = client();
    qvtest::write_all(fd, authed("GET /app.js HTTP/1.1\r\n\r\n" + post(R"({"cmd":"count"})") +
                                 "GET /nope HTTP/1.1\r\nConnection: close\r\n\r\n"));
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
    // Compared as parsed JSON, so the order of the keys does not matter.
    EXPECT_EQ(json::parse(r.body), json::parse(R"({"ok":true,"result":1,"id":7})"));
    // The dispatcher's own errors come back as its answers.
    r = get(post(R"({"cmd":"nonsense"})"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(json::parse(r.body)["ok"], false);
    // The expected text comes from the dispatcher itself, so rewording its errors does not break
    // this test.
    EXPECT_EQ(json::parse(r.body)["error"],
              instrument.d.handle(json{{"cmd", "nonsense"}})["error"]);
    r = get(post("{not json"));
    EXPECT_EQ(json::parse(r.body)["ok"], false);
    // Only JSON: a form post from another site never reaches the instrument.
    r = get(post(R"({"cmd":"count"})", "text/plain"));
    EXPECT_EQ(r.status, 415);
    // Only the first request ran; the text/plain one held the same command but was refused before
    // the dispatcher.
    EXPECT_EQ(instrument.count, 1);
}

TEST_F(PanelTest, MalformedAndOversizedRequestsGetAnErrorAndTheServerGoesOn) {
    // The limits are small so that short requests exceed them: 2000 filler bytes against 1024 for
    // the header, 300 against 256 for the body. The last case sends a single body byte and is
    // refused for the length it declares.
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
        // After such a request the server cannot tell where the next one would start, so the
        // connection must end with the error.
        EXPECT_TRUE(r.closed);
    }
    EXPECT_EQ(get("GET / HTTP/1.1\r\n\r\n").status, 200);
    EXPECT_EQ(instrument.count, 0);
}

// Idle and stalled connections never keep a newcomer out: the one idle the
// longest (one that never showed the token first) makes room. Only event
// streams hold their places; when they alone fill them, a newcomer gets 503.
TEST_F(PanelTest, ConnectionsBeyondTheLimitPushOutTheIdleAndOnlyStreamsHoldTheirPlaces) {
    start(sim::PanelLimits{.connections = 3});
    const int served = client();
    EXPECT_EQ(exchange(served, "GET / HTTP/1.1\r\n\r\n").status, 200); // has shown the token
    wall += 1;
    const int idle = client();
    wall += 1;
    const int stalled = client();
    qvtest::write_all(stalled, "GET / HTTP/1.1\r\nHost: 127.0");
    settle(loop);
    // The newcomer takes the place of the idle one that never showed the
    // token; the half request stays until its time is up.
    EXPECT_EQ(get("GET / HTTP/1.1\r\n\r\n").status, 200);
    char c;
    EXPECT_EQ(::recv(idle, &c, 1, MSG_DONTWAIT), 0) << "the idle stranger made room";
    EXPECT_EQ(exchange(served, "GET /app.js HTTP/1.1\r\n\r\n").status, 200);

    start(sim::PanelLimits{.connections = 2});
    watch();
    watch();
    const Response turned_away = get("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(turned_away.status, 503);
    EXPECT_TRUE(turned_away.closed);
    EXPECT_EQ(server->watchers(), 2u);
}

// A request begun and not finished, and a connection that asks nothing,
// are closed once request_timeout has passed since it opened or was last
// answered; an event stream is not.
TEST_F(PanelTest, ConnectionsThatDoNotFinishARequestInTimeAreClosed) {
    start(sim::PanelLimits{.request_timeout = 20'000'000});
    const int stream = watch();
    const int half = client();
    qvtest::write_all(half, authed("GET / HTTP/1.1\r\n").substr(0, 30));
    const int silent = client();
    // (No settle here: the time-out's timer comes round every request_timeout.)
    ASSERT_TRUE(run_until(loop, [&] { return server->connections() == 3; }));
    wall += 20'000'000;
    bool closed = false;
    const std::string got = gather(
        half, [](const std::string&) { return false; }, &closed);
    EXPECT_TRUE(closed);
    EXPECT_NE(got.find("408"), std::string::npos) << got;
    ::shutdown(half, SHUT_WR);
    ASSERT_TRUE(run_until(loop, [&] { return server->connections() == 1; }));
    char c;
    EXPECT_EQ(::recv(silent, &c, 1, MSG_DONTWAIT), 0);
    EXPECT_EQ(server->watchers(), 1u);
    EXPECT_EQ(::recv(stream, &c, 1, MSG_DONTWAIT), -1) << "the stream is still open";
}

// Every request must carry the token, in its query (the address qvsim
// prints) or in the cookie the answer to such a request sets.
TEST_F(PanelTest, EveryRequestWithoutTheTokenIsRefused) {
    const std::string cookie = server->cookie_name();
    struct Case {
        std::string request;
        int status;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", 403},
        {"GET /app.js HTTP/1.1\r\n\r\n", 403},
        {"GET /events HTTP/1.1\r\n\r\n", 403},
        {"GET /missing.js HTTP/1.1\r\n\r\n", 403},
        {post(R"({"cmd":"count"})"), 403},
        {"GET /?token=5ecre HTTP/1.1\r\n\r\n", 403},
        {"GET /?token=5ecre7x HTTP/1.1\r\n\r\n", 403},
        {"GET /?x=1&token= HTTP/1.1\r\n\r\n", 403},
        {"GET / HTTP/1.1\r\nCookie: " + cookie + "=wrong\r\n\r\n", 403},
        {"GET / HTTP/1.1\r\nCookie: qvsim_panel_1=5ecre7\r\n\r\n", 403},
        {"GET /?x=1&token=5ecre7 HTTP/1.1\r\n\r\n", 200},
        {"GET / HTTP/1.1\r\nCookie: a=b; " + cookie + "=5ecre7\r\n\r\n", 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(get(c.request, false).status, c.status);
    }
    EXPECT_EQ(instrument.count, 0);
    // The address with the token hands the browser its cookie.
    const Response page = get("GET /?token=5ecre7 HTTP/1.1\r\n\r\n", false);
    EXPECT_NE(
        page.head.find("Set-Cookie: " + cookie + "=5ecre7; Path=/; HttpOnly; SameSite=Strict"),
        std::string::npos)
        << page.head;
    // A connection that once showed it must show it with each request.
    const int fd = client();
    EXPECT_EQ(exchange(fd, "GET /?token=5ecre7 HTTP/1.1\r\n\r\n", false).status, 200);
    EXPECT_EQ(exchange(fd, post(R"({"cmd":"count"})"), false).status, 403);
    EXPECT_EQ(instrument.count, 0);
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
    // The last sample was 5 ms ago, so the answer is the rest of the interval. The caller has to
    // come back after that time, or the value 2 would stay unsent if no further step followed.
    EXPECT_EQ(server->after_step(), sim::PanelLimits{}.sample_interval - 5'000'000);
    EXPECT_EQ(pending(a), "");
    wall += sim::PanelLimits{}.sample_interval;
    EXPECT_EQ(server->after_step(), std::nullopt);
    EXPECT_NE(pending(a).find(R"("value":2)"), std::string::npos);
}

// An instrument at rest sends nothing: a temperature settling by millionths
// of a degree and a square wave on a line are no news; a change the page
// shows is, and its event carries the exact values.
TEST_F(PanelTest, OnlyChangesThePageShowsAreNews) {
    const int a = watch();
    struct Step {
        double celsius;
        bool ext_enable;
        bool news;
    };
    const Step steps[] = {
        {25.000002, false, false}, {25.000004, true, false}, {25.01, false, false},
        {25.06, false, true},      {25.07, true, false},     {24.9, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.celsius);
        instrument.celsius = s.celsius;
        instrument.ext_enable = s.ext_enable;
        wall += sim::PanelLimits{}.sample_interval;
        server->after_step();
        const std::string got = pending(a);
        EXPECT_EQ(!got.empty(), s.news) << got;
        if (s.news) {
            const json state = json::parse(got.substr(got.find("data: ") + 6));
            EXPECT_EQ(state["outputs"]["module"]["celsius"], s.celsius);
            EXPECT_EQ(state["outputs"]["module"]["ext_enable"], s.ext_enable);
        }
    }
}

TEST_F(PanelTest, NoWatcherNoSample) {
    instrument.value = 1;
    EXPECT_EQ(server->after_step(), std::nullopt);
    EXPECT_EQ(instrument.samples, 0);
    const int c = client();
    qvtest::write_all(c, authed("GET /events HTTP/1.1\r\n\r\n"));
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
    qvtest::write_all(stuck, authed("GET /events HTTP/1.1\r\n\r\n"));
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
    many = authed(many);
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
    EXPECT_THROW(sim::PanelServer(loop, sim::TcpEndpoint{"127.0.0.1", 0}, "t", d, dir.path(),
                                  [] { return sim::WallNanos{0}; }),
                 std::runtime_error);
}

} // namespace
