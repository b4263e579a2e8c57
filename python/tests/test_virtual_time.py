"""Virtual time under the test's control: pause, resume, run_for."""
import pytest

import qvsim
from helpers import MS, ask, open_usb, settle


def scripted_session(tmp_path, name):
    """One fixed host session in paused virtual time; returns its transcript."""
    transcript = tmp_path / (name + ".txt")
    with qvsim.Instrument(model="qV-7160", state=tmp_path / name, transcript=transcript,
                          paused=True) as inst:
        settle(inst)
        a = open_usb(inst)
        v24 = inst.port("v24")
        for line in [b"CAN\r", b"CBI35\r", b"CSS?\r", b"LAMS\r", b"CAF\r"]:
            ask(inst, a, line, ms=50)
        ask(inst, v24, b"XVER\r", ms=50)
        inst.key("OnOff")
        inst.run_for(300 * MS)
    return transcript.read_text()


def test_run_for_gives_byte_identical_transcripts_on_two_runs(tmp_path):
    first = scripted_session(tmp_path, "one")
    second = scripted_session(tmp_path, "two")
    assert "cdc-a h>d CAN\\r" in first and "d>h CSS" in first and "v24 d>h XFW_VER" in first
    assert first == second


@pytest.mark.qvsim("qV-530", speed="1")
def test_run_for_advances_exactly_and_pauses(qvsim_instrument):
    inst = qvsim_instrument
    t0 = inst.pause()["time_ns"]
    assert inst.status()["pacing"] == "paused"
    assert inst.status()["time_ns"] == t0  # paused: time stands still
    assert inst.run_for(123_456_789)["time_ns"] == t0 + 123_456_789
    assert inst.run_for(0)["time_ns"] == t0 + 123_456_789
    s = inst.status()
    assert s["pacing"] == "paused" and s["time_ns"] == t0 + 123_456_789
    # Paused with a host port open: still exact, and the port works.
    port = open_usb(inst)
    t1 = inst.time_ns()
    assert ask(inst, port, b"CAN\r", ms=40) == b"CA010N\r\n"
    assert inst.time_ns() == t1 + 40 * MS
    resumed = inst.resume()
    assert resumed["paused"] is False and inst.status()["pacing"] == "real time"
    # Resuming never makes virtual time jump.
    assert resumed["time_ns"] == t1 + 40 * MS


@pytest.mark.qvsim("qV-7160", speed="max")
def test_a_write_just_before_run_for_enters_at_the_paused_instant(qvsim_instrument):
    inst = qvsim_instrument
    settle(inst)
    port = open_usb(inst)
    # The answer of "CAN" comes about 3 ms after it enters: it is there
    # after 10 ms on every run, however late qvsim read the terminal.
    for _ in range(5):
        assert ask(inst, port, b"CAN\r", ms=10) == b"CA020N\r\n"
        assert ask(inst, port, b"CAF\r", ms=10) == b"CA020F\r\n"


@pytest.mark.qvsim("qV-530", paused=True)
def test_a_paused_start_stops_at_ready_on_a_whole_millisecond(qvsim_instrument):
    s = qvsim_instrument.status()
    assert s["pacing"] == "paused" and s["serving"] is True
    assert s["time_ns"] % MS == 0
    assert qvsim_instrument.status()["time_ns"] == s["time_ns"]
