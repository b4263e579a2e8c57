"""qvsim's front panel server as a process: the --panel option, several
browsers' event streams at once, and bad requests that leave qvsim running.
The page itself is tested in chromium (tests/browser). Run with
QVSIM_STANDIN=/path/to/qvsim-standin."""
import http.client
import json
import re
import os
import socket
import subprocess

import pytest

from qvsim_process import QvsimProcess, wait_for

QVSIM = os.environ.get("QVSIM_STANDIN", os.path.join(os.path.dirname(__file__), "../../build/dev/sim/qvsim/qvsim-standin"))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture
def panel(tmp_path):
    port = free_port()
    q = QvsimProcess(QVSIM, tmp_path / "state", "--panel", f"127.0.0.1:{port}", ready_timeout=20)
    q.port = port
    q.token = panel_token(q, port)
    yield q
    assert q.stop() == 0


def panel_token(q, port):
    """The token of the panel's address as qvsim printed it in its port table."""
    line = next(l for l in q.table if l.startswith("panel"))
    found = re.search(r"http://127\.0\.0\.1:%d/\?token=([0-9a-f]{32})$" % port, line)
    assert found, line
    return found.group(1)


def post(panel, request, token=None):
    c = http.client.HTTPConnection("127.0.0.1", panel.port, timeout=10)
    token = panel.token if token is None else token
    c.request("POST", "/control?token=" + token, json.dumps(request), {"Content-Type": "application/json"})
    r = c.getresponse()
    body = r.read()
    c.close()
    return r.status, json.loads(body) if r.status == 200 else body


class EventStream:
    """A browser's /events connection read by hand."""

    def __init__(self, panel):
        self.sock = socket.create_connection(("127.0.0.1", panel.port), timeout=10)
        self.sock.sendall(b"GET /events?token=%s HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" % panel.token.encode())
        self.buf = b""

    def state_where(self, predicate, limit=50):
        """The first state event for which predicate holds; other changes may come before it."""
        for _ in range(limit):
            state = self.next_state()
            if predicate(state):
                return state
        raise AssertionError("no such state in %d events" % limit)

    def next_state(self):
        while b"\n\n" not in self.buf.split(b"event: state\n", 1)[-1] or b"event: state\n" not in self.buf:
            chunk = self.sock.recv(65536)
            assert chunk, "event stream ended"
            self.buf += chunk
        head, rest = self.buf.split(b"event: state\n", 1)
        event, self.buf = rest.split(b"\n\n", 1)
        assert event.startswith(b"data: ")
        return json.loads(event[len(b"data: "):])


@pytest.mark.parametrize("value", ["127.0.0.1", "127.0.0.1:0", "127.0.0.1:70000", "::1:80", "host:port"])
def test_bad_panel_option_is_a_usage_error(tmp_path, value):
    r = subprocess.run([QVSIM, "--state", str(tmp_path), "--panel", value], capture_output=True, text=True, timeout=20)
    assert r.returncode == 2
    assert f"--panel '{value}'" in r.stderr


def test_panel_address_in_use_stops_qvsim_with_a_message(tmp_path):
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        port = taken.getsockname()[1]
        r = subprocess.run([QVSIM, "--state", str(tmp_path), "--panel", f"127.0.0.1:{port}"],
                           capture_output=True, text=True, timeout=20)
    # As for --tcp: an address that cannot be had is the command line's fault.
    assert r.returncode == 2
    assert "--panel: cannot listen on 127.0.0.1:" in r.stderr


@pytest.mark.parametrize("option", ["--panel", "--tcp"])
def test_an_unknown_host_ends_qvsim_with_status_2_for_panel_and_tcp_alike(tmp_path, option):
    r = subprocess.run([QVSIM, "--state", str(tmp_path), option, "nosuch.invalid:1"],
                       capture_output=True, text=True, timeout=20)
    assert r.returncode == 2, r.stderr
    assert f"{option}: cannot resolve nosuch.invalid" in r.stderr


def test_table_names_the_panel_and_control_answers_match_the_socket(panel):
    assert f"http://127.0.0.1:{panel.port}/?token={panel.token}" in "\n".join(panel.table)
    status, answer = post(panel, {"cmd": "speed", "factor": 3, "id": "x"})
    assert (status, answer) == (200, {"ok": True, "result": {"speed": "3"}, "id": "x"})
    assert panel.control({"cmd": "speed"})["result"]["speed"] == "3"
    status, answer = post(panel, {"cmd": "speed", "factor": -1})
    assert status == 200 and answer == panel.control({"cmd": "speed", "factor": -1})


def test_several_browsers_see_each_change_and_one_going_away_costs_the_rest_nothing(panel):
    streams = [EventStream(panel) for _ in range(3)]
    for s in streams:
        assert s.next_state()["speed"] == "1"
    streams[1].sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    # One vanishes without a word, one stops reading; the third carries on.
    streams[0].sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    streams[0].sock.close()
    for factor in ["2", "5", "0.5"]:
        post(panel, {"cmd": "speed", "factor": float(factor)})
        # The instrument's own changes (the controller starting up) may be
        # pushed ahead of the new speed; the speed must follow among the next few.
        seen = [streams[2].next_state()["speed"]]
        while seen[-1] != factor and len(seen) < 20:
            seen.append(streams[2].next_state()["speed"])
        assert seen[-1] == factor, seen
    assert panel.control({"cmd": "status"})["ok"] is True


def test_bad_http_gets_an_error_and_qvsim_keeps_running(panel):
    t = panel.token.encode()
    cases = [
        (b"NONSENSE\r\n\r\n", b"400"),
        (b"GET /nope?token=%s HTTP/1.1\r\n\r\n" % t, b"404"),
        (b"DELETE /?token=%s HTTP/1.1\r\n\r\n" % t, b"405"),
        (b"GET / HTTP/1.1\r\nX: " + b"x" * 20000 + b"\r\n\r\n", b"431"),
        (b"POST /control HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 10000000\r\n\r\n", b"413"),
    ]
    for raw, code in cases:
        with socket.create_connection(("127.0.0.1", panel.port), timeout=10) as c:
            c.sendall(raw)
            assert c.recv(100).split(b" ")[1] == code, raw[:40]
    c = http.client.HTTPConnection("127.0.0.1", panel.port, timeout=10)
    c.request("GET", "/?token=" + panel.token)
    r = c.getresponse()
    assert r.status == 200 and b"<canvas id=\"display\"" in r.read()
    assert panel.control({"cmd": "status"})["ok"] is True


def test_a_request_without_the_token_is_refused_whoever_sends_it(panel):
    """Anyone on the host reaches the port; only who read the printed address gets in."""
    def raw(request):
        with socket.create_connection(("127.0.0.1", panel.port), timeout=10) as c:
            c.sendall(request)
            return c.recv(65536)
    speed = panel.control({"cmd": "speed"})["result"]["speed"]
    wrong = "0" * 32 if panel.token != "0" * 32 else "1" * 32
    for request in [
        b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
        b"GET /panel.js HTTP/1.1\r\n\r\n",
        b"GET /events HTTP/1.1\r\n\r\n",
        b"GET /?token=%s HTTP/1.1\r\n\r\n" % wrong.encode(),
        b"GET /?token=%s HTTP/1.1\r\n\r\n" % panel.token[:-1].encode(),
        b"GET / HTTP/1.1\r\nCookie: qvsim_panel_%d=%s\r\n\r\n" % (panel.port, wrong.encode()),
        # The right cookie under another panel's name is no key to this one.
        b"GET / HTTP/1.1\r\nCookie: qvsim_panel_1=%s\r\n\r\n" % panel.token.encode(),
    ]:
        assert raw(request).startswith(b"HTTP/1.1 403"), request
    status, answer = post(panel, {"cmd": "speed", "factor": 7}, token=wrong)
    assert status == 403 and b"token" in answer
    if os.geteuid() == 0:
        # Another local user, who sees the port but not the address qvsim printed.
        other = subprocess.run(
            ["/usr/bin/python3", "-c", "import http.client, sys; c = http.client.HTTPConnection('127.0.0.1', "
             "int(sys.argv[1]), timeout=10); c.request('POST', '/control', '{\"cmd\": \"speed\", \"factor\": 7}', "
             "{'Content-Type': 'application/json'}); print(c.getresponse().status)", str(panel.port)],
            capture_output=True, text=True, timeout=20, user=65534, group=65534, extra_groups=[])
        assert other.stdout.strip() == "403", other
    assert panel.control({"cmd": "speed"})["result"]["speed"] == speed
    # The address qvsim printed opens the page and hands the browser a cookie
    # that carries the token on; with it the page's own requests are served.
    c = http.client.HTTPConnection("127.0.0.1", panel.port, timeout=10)
    c.request("GET", "/?token=" + panel.token)
    r = c.getresponse()
    r.read()
    cookie = r.getheader("Set-Cookie")
    assert r.status == 200 and cookie.startswith(f"qvsim_panel_{panel.port}={panel.token};"), cookie
    assert "HttpOnly" in cookie and "SameSite=Strict" in cookie
    c.request("POST", "/control", json.dumps({"cmd": "speed", "factor": 7}),
              {"Content-Type": "application/json", "Cookie": cookie.split(";")[0]})
    assert json.loads(c.getresponse().read())["result"] == {"speed": "7"}


def test_stalled_connections_never_keep_a_browser_out(panel):
    """70 connections that send half a request or nothing, and the page still loads."""
    stalled = []
    for i in range(70):
        s = socket.create_connection(("127.0.0.1", panel.port), timeout=10)
        if i % 2:
            s.sendall(b"GET /?token=%s HTTP/1.1\r\nHost: 127.0" % panel.token.encode())
        stalled.append(s)
    try:
        for _ in range(3):
            c = http.client.HTTPConnection("127.0.0.1", panel.port, timeout=10)
            c.request("GET", "/?token=" + panel.token)
            r = c.getresponse()
            assert r.status == 200 and b"<canvas id=\"display\"" in r.read()
            c.close()
    finally:
        for s in stalled:
            s.close()
    assert panel.control({"cmd": "status"})["ok"] is True
