"""qvsim's front panel server as a process: the --panel option, several
browsers' event streams at once, and bad requests that leave qvsim running.
The page itself is tested in chromium (tests/browser). Run with
QVSIM_STANDIN=/path/to/qvsim-standin."""
import http.client
import json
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
    yield q
    assert q.stop() == 0


def post(port, request):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    c.request("POST", "/control", json.dumps(request), {"Content-Type": "application/json"})
    r = c.getresponse()
    body = r.read()
    c.close()
    return r.status, json.loads(body)


class EventStream:
    """A browser's /events connection read by hand."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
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
    assert r.returncode == 1
    assert "cannot listen on 127.0.0.1:" in r.stderr


def test_table_names_the_panel_and_control_answers_match_the_socket(panel):
    assert f"http://127.0.0.1:{panel.port}/" in "\n".join(panel.table)
    status, answer = post(panel.port, {"cmd": "speed", "factor": 3, "id": "x"})
    assert (status, answer) == (200, {"ok": True, "result": {"speed": "3"}, "id": "x"})
    assert panel.control({"cmd": "speed"})["result"]["speed"] == "3"
    status, answer = post(panel.port, {"cmd": "speed", "factor": -1})
    assert status == 200 and answer == panel.control({"cmd": "speed", "factor": -1})


def test_several_browsers_see_each_change_and_one_going_away_costs_the_rest_nothing(panel):
    streams = [EventStream(panel.port) for _ in range(3)]
    for s in streams:
        assert s.next_state()["speed"] == "1"
    streams[1].sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    # One vanishes without a word, one stops reading; the third carries on.
    streams[0].sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
    streams[0].sock.close()
    for factor in ["2", "5", "0.5"]:
        post(panel.port, {"cmd": "speed", "factor": float(factor)})
        # The instrument's own changes (the controller starting up) may be
        # pushed ahead of the new speed; the speed must follow among the next few.
        seen = [streams[2].next_state()["speed"]]
        while seen[-1] != factor and len(seen) < 20:
            seen.append(streams[2].next_state()["speed"])
        assert seen[-1] == factor, seen
    assert panel.control({"cmd": "status"})["ok"] is True


def test_bad_http_gets_an_error_and_qvsim_keeps_running(panel):
    cases = [
        (b"NONSENSE\r\n\r\n", b"400"),
        (b"GET /nope HTTP/1.1\r\n\r\n", b"404"),
        (b"DELETE / HTTP/1.1\r\n\r\n", b"405"),
        (b"GET / HTTP/1.1\r\nX: " + b"x" * 20000 + b"\r\n\r\n", b"431"),
        (b"POST /control HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 10000000\r\n\r\n", b"413"),
    ]
    for raw, code in cases:
        with socket.create_connection(("127.0.0.1", panel.port), timeout=10) as c:
            c.sendall(raw)
            assert c.recv(100).split(b" ")[1] == code, raw[:40]
    c = http.client.HTTPConnection("127.0.0.1", panel.port, timeout=10)
    c.request("GET", "/")
    r = c.getresponse()
    assert r.status == 200 and b"<canvas id=\"display\"" in r.read()
    assert panel.control({"cmd": "status"})["ok"] is True
