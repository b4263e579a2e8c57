"""Host programs as they are written in labs: open and write in the same
breath, flood a port, pile up control requests, stop qvsim at awkward moments.
Run with QVSIM=/path/to/qvsim (default: the dev build)."""
import json
import os
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import pytest
import serial

from qvsim_process import wait_for
from test_qvsim import FAST, QVSIM, WELCOME, Qvsim, Tcp, read_line, start_with_tcp

CSS = b"CSSAXF020BXF020CXF020DXF020\r\n"


@pytest.fixture(scope="module")
def tcp_qvsim(tmp_path_factory):
    q, base = start_with_tcp(tmp_path_factory.mktemp("host") / "state", "--speed", FAST)
    q.settle()
    yield q, base
    assert q.stop() == 0


def answer_after_welcome(port, usb):
    """The first line a fresh opener gets that is not the greeting."""
    if usb:
        assert [read_line(port), read_line(port)] == WELCOME
    return read_line(port)


@pytest.mark.parametrize("name,offset", [("cdc-a", 0), ("cdc-b", 1), ("v24", 2)])
def test_a_command_written_at_once_after_opening_is_answered(tcp_qvsim, name, offset):
    q, base = tcp_qvsim
    usb = name.startswith("cdc")
    for _ in range(3):
        with serial.Serial(str(q.state / name), timeout=10) as s:
            s.write(b"CSS?\r\n")
            assert answer_after_welcome(s, usb) == CSS
        wait_for(lambda: not q.port(name)["open"], name + " to close")
        t = Tcp(base + offset)
        t.write(b"CSS?\r\n")
        assert answer_after_welcome(t, usb) == CSS
        t.close()
        wait_for(lambda: not q.port(name)["open"], name + " to close over TCP")


@pytest.mark.parametrize("name", ["cdc-a", "cdc-b", "v24"])
def test_a_program_that_reopens_at_once_gets_every_answer(tcp_qvsim, name):
    # A script that opens, asks, reads and closes in a loop: its next open and
    # request come before qvsim has seen the last close. The request belongs
    # to the new session and is answered there.
    q, _ = tcp_qvsim
    usb = name.startswith("cdc")
    for round_ in range(15):
        with serial.Serial(str(q.state / name), timeout=10) as s:
            s.write(b"CSS?\r\n")
            assert answer_after_welcome(s, usb) == CSS, "round %d" % round_
            time.sleep(0.05)  # idle a moment, as a script parsing the answer would


def test_control_socket_survives_hostile_clients(tcp_qvsim):
    q, _ = tcp_qvsim
    for line in [b"1e309\n", b'{"cmd":"status","id":1e400}\n', b'{"cmd":"status","id":' + b"[" * 100000 + b"]" * 100000 + b"}\n"]:
        answer = q.control_line(line)
        assert answer["ok"] is False and answer["error"], answer
    # 1000 status requests (about 1.7 KB of answer each) before reading any.
    with socket.socket(socket.AF_UNIX) as c:
        c.settimeout(20)
        c.connect(str(q.state / "control.sock"))
        c.sendall(b"".join(b'{"cmd":"status","id":%d}\n' % i for i in range(1000)))
        # Another client is served meanwhile.
        assert q.result({"cmd": "status"})["serving"] is True
        f = c.makefile("rb")
        answers = [json.loads(f.readline()) for _ in range(1000)]
    assert [a["id"] for a in answers] == list(range(1000))
    assert all(a["ok"] and len(a["result"]["ports"]) == 8 for a in answers)
    assert q.result({"cmd": "status"})["serving"] is True


def test_idle_control_clients_are_capped_with_a_reason_and_hold_no_one_else_up(tcp_qvsim):
    q, _ = tcp_qvsim
    clients = []
    try:
        for _ in range(100):
            c = socket.socket(socket.AF_UNIX)
            c.settimeout(20)
            c.connect(str(q.state / "control.sock"))
            clients.append(c)
        # Those beyond the limit read one line that says why, then the end.
        refused = []
        for c in clients[64:]:
            f = c.makefile("rb")
            refused.append(json.loads(f.readline()))
            assert f.readline() == b""
        assert all(not a["ok"] and "too many control connections (at most 64)" in a["error"] for a in refused)
        # Those let in are served, however long they idled.
        clients[0].sendall(b'{"cmd":"status","id":"first"}\n')
        assert json.loads(clients[0].makefile("rb").readline())["id"] == "first"
        # The serial ports are served all the while.
        with serial.Serial(str(q.state / "v24"), timeout=10) as v24:
            v24.write(b"CSS?\r\n")
            assert read_line(v24) == CSS
    finally:
        for c in clients:
            c.close()
    # Their places free again once they leave.
    assert wait_for(lambda: q.control({"cmd": "status"})["ok"], "a served request")


def test_a_half_sent_control_line_times_out_with_an_error(tcp_qvsim):
    q, _ = tcp_qvsim
    with socket.socket(socket.AF_UNIX) as c:
        c.settimeout(30)
        c.connect(str(q.state / "control.sock"))
        c.sendall(b'{"cmd": "sta')
        f = c.makefile("rb")
        answer = json.loads(f.readline())
        assert answer["ok"] is False and "not ended within 10 s" in answer["error"]
        assert f.readline() == b""


def occupy_tcp_port(tmp):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen()
    tmp.held = s  # kept open for the run
    return ["--tcp", "127.0.0.1:%d" % (s.getsockname()[1] - 2)]


def link_blocked(tmp):
    (tmp / "s" / "cdc-a" / "inside").mkdir(parents=True)
    return []


class Scratch:
    def __init__(self, path):
        self.path = path

    def __truediv__(self, other):
        return self.path / other


@pytest.mark.parametrize("prepare,message", [
    (lambda tmp: ["--transcript", "--state", str(tmp / "x")], "option --transcript needs a value"),
    (occupy_tcp_port, "--tcp"),
    (link_blocked, "cannot place the link of cdc-a"),
])
def test_unusable_setups_exit_2_with_a_reason(tmp_path, prepare, message):
    scratch = Scratch(tmp_path)
    args = prepare(scratch)
    r = subprocess.run([QVSIM, "--state", str(tmp_path / "s"), *args], capture_output=True, text=True, timeout=20)
    assert r.returncode == 2 and message in r.stderr, (r.returncode, r.stderr)


def test_read_only_state_directory_that_holds_files_exits_2():
    """The files are there and writable, the directory takes no new ones.
    Root writes anywhere, so as root qvsim runs as nobody for this."""
    top = tempfile.mkdtemp()
    state = os.path.join(top, "s")
    try:
        os.mkdir(state)
        with open(os.path.join(state, "eeprom.bin"), "wb") as f:
            f.write(b"\xff" * 131072)
        open(os.path.join(state, "qvsim.lock"), "w").close()
        command = [QVSIM, "--state", state]
        if os.geteuid() == 0:
            for path in (top, state, *(os.path.join(state, n) for n in os.listdir(state))):
                os.chown(path, 65534, 65534)
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *command]
        os.chmod(state, 0o555)
        r = subprocess.run(command, capture_output=True, text=True, timeout=20)
        assert r.returncode == 2 and "does not take new files" in r.stderr, (r.returncode, r.stderr)
    finally:
        os.chmod(state, 0o755)
        shutil.rmtree(top)


def test_control_socket_and_stop_stay_prompt_at_the_highest_factor(tmp_path):
    """At a million times the wall clock the virtual time due holds more work
    than the host can do; the loop still looks at its sockets every few
    milliseconds. The bounds are generous: before, answers took 4 to 15 s."""
    q = Qvsim(tmp_path / "state")
    try:
        assert q.result({"cmd": "speed", "factor": 1e6}) == {"speed": "1e+06"}
        times = []
        for _ in range(10):
            start = time.monotonic()
            q.result({"cmd": "status"})
            times.append(time.monotonic() - start)
            time.sleep(0.05)
        assert max(times) < 2, times
        start = time.monotonic()
        q.proc.send_signal(signal.SIGINT)
        assert q.proc.wait(timeout=20) == 0
        assert time.monotonic() - start < 3
    finally:
        q.stop()


def save_level_then(state, stop):
    """Sets channel A to 55, saves, and stops qvsim at once with `stop`; at
    speed 1 the save would reach the EEPROM only 2.3 s later."""
    q = Qvsim(state, "--speed", FAST)
    try:
        q.settle()
        assert q.result({"cmd": "speed", "factor": 1}) == {"speed": "1"}
        with q.open("cdc-a") as a:
            assert [read_line(a), read_line(a)] == WELCOME
            a.write(b"CAI55\r\n")
            assert read_line(a) == b"CA055F\r\n"
            a.write(b"SAVE\r\n")
            a.flush()
            return stop(q)
    finally:
        if q.proc.poll() is None:
            q.proc.kill()
        q.proc.wait()


def level_of_a(state):
    q = Qvsim(state, "--speed", FAST)
    try:
        with q.open("cdc-a") as a:
            assert [read_line(a), read_line(a)] == WELCOME
            a.write(b"CA?\r\n")
            return read_line(a)
    finally:
        assert q.stop() == 0


def by_signal(sig):
    def stop(q):
        q.proc.send_signal(sig)
        return q.proc.wait(timeout=20)
    return stop


def by_quit(q):
    assert q.result({"cmd": "quit"}) == {"stopping": True}
    return q.proc.wait(timeout=20)


@pytest.mark.parametrize("stop,status,level", [
    (by_signal(signal.SIGINT), 0, b"CA055F\r\n"),
    (by_signal(signal.SIGTERM), 0, b"CA055F\r\n"),
    (by_quit, 0, b"CA055F\r\n"),
    # A power cut: what the instrument had not written is gone.
    (by_signal(signal.SIGKILL), -signal.SIGKILL, b"CA020F\r\n"),
], ids=["SIGINT", "SIGTERM", "quit", "SIGKILL"])
def test_a_clean_stop_lets_a_save_reach_the_eeprom(tmp_path, stop, status, level):
    state = tmp_path / "state"
    assert save_level_then(state, stop) == status
    assert level_of_a(state) == level


def test_fast_open_write_read_close_cycles_lose_no_request(tcp_qvsim):
    """A script that opens v24, asks, reads the answer and closes, over and
    over: each new program's request used to be flushed away now and then
    (about one in a hundred) while qvsim tidied up after the one before."""
    q, _ = tcp_qvsim
    unanswered = 0
    for _ in range(300):
        with serial.Serial(str(q.state / "v24"), timeout=2) as s:
            s.write(b"CSS?\r\n")
            unanswered += s.read_until(b"\n") != CSS
    assert unanswered == 0


def flood(fd_write, seconds):
    """Writes without pause for `seconds`; returns how much was taken."""
    written = 0
    chunk = b"X" * 65536
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            written += fd_write(chunk)
        except BlockingIOError:
            select.select([], [], [], 0.01)
    return written


@pytest.mark.parametrize("transport", ["pty", "tcp"])
def test_a_writer_faster_than_the_line_is_held_back_and_its_backlog_dropped_at_close(tcp_qvsim, transport):
    """At speed 20 the line carries about 105 KB a second. Before, qvsim took
    everything (21 MB in 11 s, its memory growing by 500 MB) and the next
    program waited for the whole backlog to cross the line."""
    q, base = tcp_qvsim
    if transport == "pty":
        fd = os.open(str(q.state / "v24"), os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        written = flood(lambda b: os.write(fd, b), 2)
        os.close(fd)
    else:
        c = socket.socket()
        # What a client's own kernel holds is the client's: a fixed buffer
        # keeps it from growing to megabytes, which would all have to cross
        # the line before its close reaches qvsim.
        c.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 16384)
        c.connect(("127.0.0.1", base + 2))
        c.setblocking(False)
        written = flood(c.send, 2)
        c.close()
    # The line's share of two seconds and the kernel's buffers, far from all.
    assert written < 1_500_000, written
    wait_for(lambda: not q.port("v24")["open"], "v24 to close", timeout=10)
    with serial.Serial(str(q.state / "v24"), timeout=5) as s:
        s.write(b"\r\nCSS?\r\n")
        assert s.read_until(CSS).endswith(CSS)
    t = Tcp(base + 2)
    t.write(b"\r\nCSS?\r\n")
    assert t.read_until(CSS).endswith(CSS)
    t.close()
    wait_for(lambda: not q.port("v24")["open"], "v24 to close", timeout=10)


def test_each_program_that_opens_a_link_gets_a_terminal_of_its_own(tcp_qvsim):
    """What a program leaves in its terminal (a request written just before
    it closed, the rest of a flood) can then never be taken for the first
    request of the next program through the link, however late qvsim looks."""
    q, _ = tcp_qvsim
    for name in ["cdc-a", "v24"]:
        link = q.state / name
        with serial.Serial(str(link), timeout=10) as s:
            mine = os.ttyname(s.fileno())
            wait_for(lambda: os.readlink(link) != mine, name + "'s link to move on")
            with serial.Serial(str(link), timeout=10) as other:
                assert os.ttyname(other.fileno()) != mine
            if name == "v24":
                s.write(b"CSS?\r\n")
                assert s.read_until(b"\n") == CSS
        wait_for(lambda: not q.port(name)["open"], name + " to close")


def flood_requests_for_a_second(write, wait_writable):
    end = time.monotonic() + 1
    while time.monotonic() < end:
        try:
            write(b"CSS?\r\n" * 1000)
        except BlockingIOError:
            wait_writable()


def hear_for_a_second(read):
    heard, end = b"", time.monotonic() + 1
    while time.monotonic() < end:
        heard += read()
    return heard


@pytest.mark.parametrize("transport", ["pty", "tcp"])
def test_after_a_flood_the_next_program_hears_only_what_the_controller_was_sending(tmp_path, transport):
    """At speed 1 a writer that floods v24 for a second and closes leaves
    kilobytes unread (in its terminal or its socket) and 300 ms of bytes
    waiting for the line. A program that connected at once used to get the
    answers to all that, and its own request was lost among them. Now none of
    it reaches the device: the next program hears at most what the controller
    was already sending (its 1024-byte transmit ring, about 0.2 s of the
    line), then its own answers."""
    q, base = start_with_tcp(tmp_path / "state", "--speed", "1")
    try:
        q.settle()
        link = str(q.state / "v24")
        for round_ in range(3):
            if transport == "pty":
                fd = os.open(link, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
                flood_requests_for_a_second(lambda b: os.write(fd, b),
                                            lambda: select.select([], [fd], [], 0.01))
                os.close(fd)
                s = serial.Serial(link, timeout=0.1)
                read, write, close = (lambda: s.read(65536)), s.write, s.close
            else:
                c = socket.socket()
                c.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 16384)
                c.connect(("127.0.0.1", base + 2))
                c.setblocking(False)
                flood_requests_for_a_second(c.send, lambda: select.select([], [c], [], 0.01))
                c.close()
                t = Tcp(base + 2)
                t.sock.settimeout(0.1)

                def read():
                    try:
                        return t.sock.recv(65536)
                    except socket.timeout:
                        return b""
                write, close = t.write, t.close
            try:
                heard = hear_for_a_second(read)
                assert heard.count(b"\n") <= 1024 // len(CSS) + 1, "round %d" % round_
                write(b"XMODEL\r\n")
                answer = b""
                deadline = time.monotonic() + 5
                while b"\n" not in answer and time.monotonic() < deadline:
                    answer += read()
                assert answer.startswith(b"XMODEL="), "round %d: %r" % (round_, answer[:80])
            finally:
                close()
            wait_for(lambda: not q.port("v24")["open"], "v24 to close", timeout=10)
    finally:
        assert q.stop() == 0


def test_a_tcp_client_that_connects_and_writes_just_before_run_for_is_answered_within_it(tmp_path):
    """Paused, `run_for` first takes in what host programs have sent. A TCP
    client that connected and wrote while qvsim was busy with an earlier
    request used to be taken in only after the next run: its answer came a
    run late."""
    q, base = start_with_tcp(tmp_path / "state", "--paused")
    try:
        q.result({"cmd": "run_for", "ns": 6_000_000_000})  # past start-up and homing
        control = socket.socket(socket.AF_UNIX)
        control.connect(str(q.state / "control.sock"))
        answers = control.makefile("rwb")
        for round_ in range(3):
            # While qvsim runs three virtual seconds, a client connects and
            # writes, and the next run is asked for behind it.
            answers.write(b'{"cmd": "run_for", "ns": 3000000000}\n')
            answers.flush()
            t = Tcp(base + 2)
            t.write(b"XMODEL\r\n")
            answers.write(b'{"cmd": "run_for", "ns": 50000000}\n')
            answers.flush()
            for _ in range(2):
                assert json.loads(answers.readline())["ok"] is True
            t.sock.settimeout(2)
            try:
                answer = t.read_until(b"\n")
            except socket.timeout:
                answer = b""
            assert answer.startswith(b"XMODEL="), "round %d: %r" % (round_, answer)
            t.close()
            q.result({"cmd": "run_for", "ns": 10_000_000})
            wait_for(lambda: not q.port("v24")["open"], "v24 to close", timeout=10)
        control.close()
    finally:
        assert q.stop() == 0
