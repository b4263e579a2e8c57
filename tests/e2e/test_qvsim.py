"""qvsim with the controller firmware behind its ports, driven the way host
programs drive the instrument: pyserial on the pseudo-terminals, a TCP client,
and a peer program standing in for a channel module. Run with
QVSIM=/path/to/qvsim (default: the dev build).

Virtual time runs at FAST times the wall clock. Every wall-clock time-out
below is generous; every statement about time is made in virtual time, read
from the control socket."""
import os
import random
import re
import socket

import pytest
import serial

from qvsim_process import QvsimProcess, wait_for

QVSIM = os.environ.get("QVSIM", os.path.join(os.path.dirname(__file__), "../../build/dev/sim/qvsim/qvsim"))
FAST = "20"
WELCOME = [b"Velkorn Quorvane\r\n", b"Hello, pleased to meet you.\r\n"]
# A fresh unit: every level 20, only what a command touched is selected.
FRESH_CSS = b"CSSAXF020BXF020CXF020DXF020\r\n"
SECOND = 1_000_000_000
SETTLED = 7 * SECOND


def start_with_tcp(state, *args):
    """qvsim serving TCP on three free ports, and the first of them. Another
    program may take a port between the look and qvsim's bind: then again."""
    for _ in range(10):
        base = random.randrange(20000, 60000, 3)
        try:
            for p in range(base, base + 3):
                with socket.socket() as s:
                    s.bind(("127.0.0.1", p))
        except OSError:
            continue
        try:
            return Qvsim(state, *args, "--tcp", f"127.0.0.1:{base}"), base
        except AssertionError as e:
            if "Address already in use" not in str(e):
                raise
    raise RuntimeError("no free TCP ports")


class Qvsim(QvsimProcess):
    def __init__(self, state, *args):
        # The controller alone on its bench: every link of it a port.
        super().__init__(QVSIM, state, "--device", "controller7k", *args)

    def result(self, request):
        answer = self.control(request)
        assert answer["ok"] is True, answer
        return answer["result"]

    def now(self):
        return self.result({"cmd": "status"})["time_ns"]

    def outputs(self):
        return self.result({"cmd": "outputs"})["controller"]

    def port(self, name):
        return next(p for p in self.result({"cmd": "status"})["ports"] if p["name"] == name)

    def run_for(self, seconds):
        """Returns once `seconds` of virtual time have passed."""
        until = self.now() + int(seconds * SECOND)
        wait_for(lambda: self.now() >= until, f"{seconds} s of virtual time")

    def settle(self):
        """Waits until start-up is over: every positioner has homed, delivered
        its LED and switched its driver off, so no more lines are on their way
        from it. Homing takes the same virtual time on every run (a little over
        5 s); the drivers are also off before it starts."""
        wait_for(lambda: self.now() >= SETTLED and
                 not any(p["driver_enabled"] for p in self.outputs()["positioners"]), "the positioners to rest")

    def open(self, name, timeout=20):
        return serial.Serial(str(self.state / name), timeout=timeout)


@pytest.fixture
def qvsim(tmp_path):
    q = Qvsim(tmp_path / "state", "--speed", FAST)
    yield q
    assert q.stop() == 0


def read_line(port):
    line = port.read_until(b"\n")
    assert line.endswith(b"\r\n"), f"incomplete line {line!r}"
    return line


def read_lines(port, n):
    return [read_line(port) for _ in range(n)]


def read_through(port, expected):
    """Reads up to the line `expected` on a live port and returns the lines
    before it: what a live port may get unasked, the CX status lines sent
    every 12.8 s."""
    before = []
    while (line := read_line(port)) != expected:
        assert re.fullmatch(rb"C[A-D]\d{3}[NF]\r\n", line) and len(before) < 8, (before, line)
        before.append(line)
    return before


def ask(port, command, n=1):
    port.write(command + b"\r\n")
    return read_lines(port, n)


class Tcp:
    """A TCP client reading lines like pyserial."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.buf = b""

    def write(self, data):
        self.sock.sendall(data)

    def read_until(self, end):
        while end not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                break
            self.buf += chunk
        line, sep, self.buf = self.buf.partition(end)
        return line + sep

    def close(self):
        self.sock.close()


VERSIONS = [b"XFW_VER=1.3.33\r\n", b"XHW_VER=2\r\n", b"XDATA_VER=1.0\r\n", b"XPOD_FW=\r\n",
            b"XFW_BAK:A=\r\n", b"XFW_BAK:B=\r\n", b"XFW_BAK:C=\r\n", b"XFW_BAK:D=\r\n"]


def test_usb_port_greets_and_answers_commands_in_the_cx_form(qvsim):
    qvsim.settle()
    with qvsim.open("cdc-a") as a:
        assert read_lines(a, 2) == WELCOME
        assert ask(a, b"CSS?") == [FRESH_CSS]
        # CDC A prefers CX lines; switching on also selects the LED.
        assert ask(a, b"CAN") == [b"CA020N\r\n"]
        assert ask(a, b"CSS?") == [b"CSSASN020BXF020CXF020DXF020\r\n"]
        assert ask(a, b"CBI66") == [b"CB066F\r\n"]
        assert ask(a, b"C?", 4) == [b"CA020N\r\n", b"CB066F\r\n", b"CC020F\r\n", b"CD020F\r\n"]
        assert ask(a, b"XVER", len(VERSIONS)) == VERSIONS
        # A bare LF ends a line as CR does; text that is no command gets no answer.
        a.write(b"NOSUCH\r\nCA?\n")
        assert read_line(a) == b"CA020N\r\n"
        assert a.in_waiting == 0


def test_serial_line_and_tcp_clients_are_served_like_usb(tmp_path):
    q, base = start_with_tcp(tmp_path / "state", "--speed", FAST)
    try:
        q.settle()
        usb = Tcp(base)
        assert read_lines(usb, 2) == WELCOME
        assert ask(usb, b"CAN") == [b"CA020N\r\n"]

        # V24 prefers CX lines too, takes no live reports by default (it did
        # not hear the change above) and may switch to the CSS form.
        with q.open("v24") as v:
            assert ask(v, b"C?", 4) == [b"CA020N\r\n", b"CB020F\r\n", b"CC020F\r\n", b"CD020F\r\n"]
            assert ask(v, b"CBN") == [b"CB020N\r\n"]
            assert ask(v, b"CSS?") == [b"CSSASN020BSN020CXF020DXF020\r\n"]
            assert ask(v, b"PREF:CSS") == [b"PREFER CSS\r\n"]
            assert ask(v, b"CAF") == [b"CSSAXF020\r\n"]
            assert ask(v, b"C?") == [b"CSSAXF020BSN020CXF020DXF020\r\n"]
            assert v.in_waiting == 0

        # The same line over TCP: V24's third TCP port shares the preference.
        serial_tcp = Tcp(base + 2)
        assert ask(serial_tcp, b"CB?") == [b"CSSBSN020\r\n"]
        serial_tcp.close()
        # The USB client heard nothing of what V24 did: it is not live.
        assert ask(usb, b"CA?") == [b"CA020F\r\n"]
        usb.close()
    finally:
        assert q.stop() == 0


def test_channel_module_peer_hears_its_channel_state(qvsim):
    qvsim.settle()
    with qvsim.open("chan-a") as module, qvsim.open("chan-b") as other, qvsim.open("cdc-a") as a:
        read_lines(a, 2)
        assert ask(a, b"CAN") == [b"CA020N\r\n"]
        # The module of A is told A and its Ext channel E, nothing else.
        assert read_line(module) == b"CSSASN020EXF020\r\n"
        assert ask(a, b"CEI40") == [b"CE040F\r\n"]
        assert read_line(module) == b"CSSASN020EXF040\r\n"
        # A switch-off deselects as well, and each change is told.
        assert ask(a, b"CAF") == [b"CA020F\r\n"]
        assert read_lines(module, 2) == [b"CSSAXF020EXF040\r\n"] * 2
        # A module's indication reaches the live host ports in their form;
        # the module itself is neither answered nor told again.
        assert ask(a, b"XLIVE=YES") == [b"XLIVE=YES\r\n"]
        module.write(b"CAN\r")
        read_through(a, b"CA020N\r\n")
        a.write(b"XLIVE=NO\r\n")
        read_through(a, b"XLIVE=NO\r\n")
        assert ask(a, b"CSS?") == [b"CSSAXN020BXF020CXF020DXF020\r\n"]
        qvsim.run_for(0.5)
        assert module.in_waiting == 0 and other.in_waiting == 0


def test_closing_usb_port_loses_its_output_and_reopening_greets_again(qvsim):
    qvsim.settle()
    with qvsim.open("cdc-a") as a:
        assert read_lines(a, 2) == WELCOME
        assert ask(a, b"XLIVE=YES") == [b"XLIVE=YES\r\n"]
    wait_for(lambda: not qvsim.port("cdc-a")["open"], "cdc-a to close")
    # A change made elsewhere while nobody holds CDC A: its live report to
    # CDC A goes nowhere. Switching back leaves only the final state for the
    # periodic status lines to show.
    with qvsim.open("v24") as v:
        assert ask(v, b"CBN") == [b"CB020N\r\n"]
        qvsim.run_for(1)
        assert ask(v, b"CBF") == [b"CB020F\r\n"]
    qvsim.run_for(1)
    with qvsim.open("cdc-a") as a:
        assert read_lines(a, 2) == WELCOME
        a.write(b"XLIVE=NO\r\n")
        # CDC A is still live: periodic status lines may come first, but they
        # tell the state of now.
        heard = read_through(a, b"XLIVE=NO\r\n")
        assert set(heard) <= {b"CA020F\r\n", b"CB020F\r\n", b"CC020F\r\n", b"CD020F\r\n"}, heard
        assert ask(a, b"CB?") == [b"CB020F\r\n"]


def test_saved_settings_survive_a_power_cycle(qvsim):
    qvsim.settle()
    a = qvsim.open("cdc-a")
    read_lines(a, 2)
    assert ask(a, b"CAI55") == [b"CA055F\r\n"]
    assert ask(a, b"PREF:CSS") == [b"PREFER CSS\r\n"]
    a.write(b"SAVE\r\n")
    # User data is written 2 s after the last change. A level alone is not
    # written: the change after the save is lost with the power.
    qvsim.run_for(3)
    assert ask(a, b"CBI66") == [b"CSSBXF066\r\n"]
    qvsim.run_for(3)
    assert qvsim.result({"cmd": "inject", "coding_straps": 5})["coding_straps"] == 5
    qvsim.result({"cmd": "power_cycle"})
    a.close()
    wait_for(lambda: qvsim.port("cdc-a")["attached"] and (qvsim.state / "cdc-a").is_symlink(), "cdc-a to return")
    with qvsim.open("cdc-a") as a:
        assert read_lines(a, 2) == WELCOME
        assert ask(a, b"C?") == [b"CSSAXF055BXF020CXF020DXF020\r\n"]
        assert ask(a, b"XVER", 2) == [b"XFW_VER=1.3.33\r\n", b"XHW_VER=6\r\n"]


def test_tripped_pod_supply_comes_back_within_32_passes_of_its_release(tmp_path):
    transcript = tmp_path / "transcript.txt"
    q = Qvsim(tmp_path / "state", "--speed", FAST, "--transcript", str(transcript))
    try:
        q.settle()

        def pod_supply():
            return q.outputs()["supplies"]["pod"]

        def pod_xver_times():
            return [int(t.replace(".", "")) for t, port, way, text in
                    (line.split(" ", 3) for line in transcript.read_text().splitlines())
                    if (port, way, text) == ("pod", "d>h", "XVER\\r\\n")]

        # Slower, so that polling the outputs sees changes soon after they
        # happen, in virtual time.
        assert q.result({"cmd": "speed", "factor": 4}) == {"speed": "4"}
        # The pod program: the controller asks it for its version each time
        # it powers it, 100 ms after switching the supply on.
        with q.open("pod"):
            assert pod_supply() == {"on": True, "fault": False}
            tripped = q.now()
            q.result({"cmd": "inject", "supply_fault": "pod", "fault": True})
            wait_for(lambda: pod_supply() == {"on": False, "fault": True}, "the pod supply to trip", pause=0)
            # One 100 ms pass notices the fault.
            assert q.now() - tripped < 0.3 * SECOND
            # A held fault trips the supply again after each retry.
            q.run_for(3.5)
            released = q.now()
            q.result({"cmd": "inject", "supply_fault": "pod", "fault": False})
            wait_for(lambda: pod_supply() == {"on": True, "fault": False}, "the pod supply to return")
            q.run_for(1)
            assert pod_supply() == {"on": True, "fault": False}
            retries = wait_for(lambda: [t for t in pod_xver_times() if t > released], "the pod to be asked")
            assert len([t for t in pod_xver_times() if tripped < t < released]) >= 1
            assert retries[0] - released <= 3.2 * SECOND + 0.1 * SECOND, retries[0] - released
    finally:
        assert q.stop() == 0


def test_bad_control_requests_are_refused_and_the_instrument_keeps_serving(qvsim):
    qvsim.settle()
    with qvsim.open("cdc-a") as a:
        read_lines(a, 2)
        bad_lines = [b'{"cmd": "status"\n', b'["status"]\n', b'{"cmd": 7}\n', b'{"cmd": "help"} trailing\n',
                     b"\n", b" \t\r\n", b'{"cmd": "stat\\u0000us"}\n']
        bad_requests = [
            {"cmd": "nonsense"},
            {"cmd": "inject"},
            {"cmd": "inject", "supply_fault": "mains", "fault": True},
            {"cmd": "inject", "supply_fault": "pod"},
            {"cmd": "inject", "supply_fault": "pod", "fault": "yes"},
            {"cmd": "inject", "adc": 2, "value": 100},
            {"cmd": "inject", "adc": 0, "value": 4096},
            {"cmd": "inject", "adc": 1, "value": 1.5},
            {"cmd": "inject", "coding_straps": 256},
            {"cmd": "speed", "factor": 0},
            {"cmd": "speed", "factor": 0.009},
            {"cmd": "speed", "factor": 1000001},
            {"cmd": "speed", "factor": "fast"},
            {"cmd": "speed", "speed": 2},
            {"cmd": "inject", "supply_fault": "pod", "fault": True, "value": 3},
            {"cmd": "outputs", "channel": "A"},
        ]
        answers = [qvsim.control_line(line) for line in bad_lines] + [qvsim.control(r) for r in bad_requests]
        for request, answer in zip(bad_lines + bad_requests, answers):
            assert answer["ok"] is False and answer["error"] and "result" not in answer, (request, answer)
        # Each error is whole: a blank line is told what a request is, a NUL
        # in a name does not cut the text short, and the speed has one range.
        assert "empty line" in answers[4]["error"] and "empty line" in answers[5]["error"]
        assert answers[6]["error"].startswith('unknown cmd "stat\\u0000us" (known: ') and "status" in answers[6]["error"]
        speed_errors = {a["error"] for a in answers if a["error"].startswith("\"factor\"")}
        assert speed_errors == {'"factor" must be a factor from 0.01 to 1000000 or "max"'}, speed_errors
        # Nothing of the refused requests took effect.
        status = qvsim.result({"cmd": "status"})
        assert status["speed"] == FAST and {m["running"] for m in status["mcus"]} == {True}
        assert {k: v["fault"] for k, v in qvsim.outputs()["supplies"].items()} == dict.fromkeys(
            ["pod", "ttl", "usb_fs"], False)
        assert ask(a, b"CAN") == [b"CA020N\r\n"]
        assert ask(a, b"XVER", 2) == VERSIONS[:2]


def test_control_answers_a_line_that_is_not_utf8(qvsim):
    answer = qvsim.control_line(b'{"cmd": "\xffstatus"}\n')
    assert answer["ok"] is False and "malformed JSON" in answer["error"]
    assert qvsim.result({"cmd": "status"})["serving"] is True
