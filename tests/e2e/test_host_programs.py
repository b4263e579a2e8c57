"""Host programs as they are written in labs: open and write in the same
breath, flood a port, pile up control requests, stop qvsim at awkward moments.
Run with QVSIM=/path/to/qvsim (default: the dev build)."""
import json
import os
import signal
import socket
import subprocess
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
