"""qvsim as a process: its pseudo-terminals, TCP ports, control socket and
command line, with whatever instrument the build puts behind them (each port
answers a line it is sent). Run with QVSIM_STANDIN=/path/to/qvsim-standin."""
import os
import select
import socket
import subprocess
import termios
import time

import pytest
import serial

from qvsim_process import QvsimProcess, free_tcp_base, wait_for

QVSIM = os.environ.get("QVSIM_STANDIN", os.path.join(os.path.dirname(__file__), "../../build/dev/sim/qvsim/qvsim-standin"))
PORTS = ["cdc-a", "cdc-b", "v24", "pod", "chan-a", "chan-b", "chan-c", "chan-d"]


class Qvsim(QvsimProcess):
    def __init__(self, state, *args):
        super().__init__(QVSIM, state, *args, ready_timeout=20)

    def port_status(self, name):
        ports = self.control({"cmd": "status"})["result"]["ports"]
        return next(p for p in ports if p["name"] == name)


@pytest.fixture
def qvsim(tmp_path):
    q = Qvsim(tmp_path / "state", "--transcript", str(tmp_path / "transcript.txt"))
    yield q
    q.stop()


def test_ports_links_welcome_echo_and_clean_stop(qvsim, tmp_path):
    state = qvsim.state
    for name in PORTS:
        link = state / name
        assert link.is_symlink() and os.readlink(link).startswith("/dev/pts/")
        assert any(row.startswith(name) and os.readlink(link) in row for row in qvsim.table), qvsim.table
    assert (state / "control.sock").stat().st_mode & 0o777 == 0o600
    assert (state / "eeprom.bin").read_bytes() == b"\xff" * 131072

    assert qvsim.port_status("cdc-a")["open"] is False
    with serial.Serial(str(state / "cdc-a"), timeout=5) as s:
        attrs = termios.tcgetattr(s.fileno())
        assert attrs[3] & (termios.ICANON | termios.ECHO) == 0 and attrs[1] & termios.OPOST == 0
        welcome = s.read_until(b"\n")
        assert welcome.endswith(b"\r\n") and len(welcome) > 2
        assert qvsim.port_status("cdc-a")["open"] is True
        s.write(b"one\rtwo\r")
        assert s.read_until(b"\n").endswith(b"one\r\n")
        assert s.read_until(b"\n").endswith(b"two\r\n")
    wait_for(lambda: qvsim.port_status("cdc-a")["open"] is False, "cdc-a to close")

    # A serial port drops what the device sends while nobody has it open.
    sent = qvsim.control({"cmd": "status"})["result"]["time_ns"]
    assert qvsim.control({"cmd": "inject", "port": "v24", "text": "unheard\r\n"})["ok"]
    # Give the text time to cross the line (9 bytes at 191 us) before opening.
    wait_for(lambda: qvsim.control({"cmd": "status"})["result"]["time_ns"] > sent + 20_000_000, "the text to pass")
    with serial.Serial(str(state / "v24"), timeout=3) as v:
        start = time.monotonic()
        v.write(b"x" * 50 + b"\r")
        answer = v.read_until(b"\n")
        assert answer.endswith(b"x" * 50 + b"\r\n") and b"unheard" not in answer
        # 51 bytes in and the answer out at 57600 baud, 8N2: at least 191 us each.
        assert time.monotonic() - start > (51 + len(answer)) * 191e-6

    assert qvsim.stop() == 0
    assert sorted(p.name for p in state.iterdir()) == ["eeprom.bin", "qvsim.lock"]
    transcript = (tmp_path / "transcript.txt").read_text().splitlines()
    assert any(" cdc-a h>d one\\r" in line for line in transcript), transcript
    assert any(line.split(" ", 3)[1:3] == ["v24", "h>d"] for line in transcript)


def test_power_cycle_hangs_up_usb_holders_and_brings_fresh_terminals(qvsim):
    link = qvsim.state / "cdc-a"
    s = serial.Serial(str(link), timeout=5)
    s.read_until(b"\n")
    v = serial.Serial(str(qvsim.state / "v24"), timeout=5)
    assert qvsim.control({"cmd": "power_cycle"})["ok"] is True
    p = select.poll()
    p.register(s.fileno(), select.POLLIN)
    events = p.poll(5000)
    assert events and events[0][1] & select.POLLHUP
    s.close()
    # The link goes with the old terminal and returns with a fresh one (the
    # kernel may hand out the same number again).
    wait_for(lambda: link.is_symlink(), "cdc-a to come back")
    with serial.Serial(str(link), timeout=5) as again:
        assert again.read_until(b"\n").endswith(b"\r\n")
    # The serial line is not part of the USB device and stays.
    v.write(b"still\r")
    assert v.read_until(b"\n").endswith(b"still\r\n")
    v.close()


def test_tcp_serves_three_ports_one_client_each(tmp_path):
    base = free_tcp_base(48160, 49000)
    q = Qvsim(tmp_path / "state", "--tcp", f"127.0.0.1:{base}")
    try:
        with socket.create_connection(("127.0.0.1", base + 2), timeout=5) as c:
            wait_for(lambda: q.port_status("v24")["open"], "v24 to open over TCP")
            with socket.create_connection(("127.0.0.1", base + 2), timeout=5) as second:
                # Turned away with the reason, then the end.
                f = second.makefile("rb")
                assert f.readline() == b"qvsim: v24 serves one TCP client at a time and has one\r\n"
                assert f.read() == b""
            c.sendall(b"net\r")
            buf = b""
            while not buf.endswith(b"\n"):
                buf += c.recv(100)
            assert buf.endswith(b"net\r\n")
        wait_for(lambda: not q.port_status("v24")["open"], "v24 to close")
        with socket.create_connection(("127.0.0.1", base), timeout=5) as usb:
            assert usb.recv(100)  # the welcome of cdc-a
    finally:
        assert q.stop() == 0


def test_control_rejects_bad_requests_and_keeps_serving(qvsim):
    with socket.socket(socket.AF_UNIX) as c:
        c.connect(str(qvsim.state / "control.sock"))
        c.sendall(b'{"cmd": "speed", "factor": 2')  # and gone, mid-line
    for bad in ({"cmd": "nonsense"}, {"cmd": "speed", "factor": -1}, ["status"], {"cmd": "inject"}):
        answer = qvsim.control(bad)
        assert answer["ok"] is False and answer["error"]
    status = qvsim.control({"cmd": "status"})["result"]
    assert status["speed"] == "1" and status["time_ns"] > 0
    assert {m["running"] for m in status["mcus"]} == {True}


@pytest.mark.parametrize("args", [["--speed", "0"], ["--bogus"], ["--tcp", "nowhere"], ["stray"]])
def test_bad_command_lines_exit_2(tmp_path, args):
    r = subprocess.run([QVSIM, "--state", str(tmp_path / "s"), *args], capture_output=True, text=True, timeout=20)
    assert r.returncode == 2 and r.stderr.strip()


def test_unusable_state_directory_exits_2_and_help_documents_options(tmp_path):
    f = tmp_path / "file"
    f.write_text("x")
    r = subprocess.run([QVSIM, "--state", str(f)], capture_output=True, text=True, timeout=20)
    assert r.returncode == 2 and "not a directory" in r.stderr
    r = subprocess.run([QVSIM, "--help"], capture_output=True, text=True, timeout=20)
    assert r.returncode == 0
    for option in ("--state", "--speed", "--tcp", "--transcript", "--help"):
        assert option in r.stdout
