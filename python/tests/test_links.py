"""Link faults and what the firmware does under each, on both controllers."""
import pytest
import serial

import qvsim
from helpers import MS, ask, open_usb, settle

LEVEL = {"qV-7160": b"020", "qV-530": b"010"}
BOTH = pytest.mark.parametrize("qvsim_instrument", ["qV-7160", "qV-530"], indirect=True)


def model_of(inst):
    return inst.status()["model"]


def v24_session(inst):
    settle(inst)
    return inst.port("v24")


@BOTH
def test_an_unplugged_v24_line_carries_nothing_until_plugged_again(qvsim_instrument):
    inst = qvsim_instrument
    v24 = v24_session(inst)
    inst.unplug("v24")
    assert inst.status()["links"]["v24"]["state"] == "unplugged"
    assert ask(inst, v24, b"CAN\r") == b""
    inst.plug("v24")
    # The line sent while unplugged never arrived: the channel is still off.
    assert ask(inst, v24, b"CA?\r") == b"CA" + LEVEL[model_of(inst)] + b"F\r\n"


def lossy_exchange(tmp_path, model, name, seed):
    with qvsim.Instrument(model=model, state=tmp_path / name, paused=True) as inst:
        v24 = v24_session(inst)
        inst.link("v24", drop_rate=0.3, seed=seed)
        heard = b"".join(ask(inst, v24, b"CA?\r", ms=30) for _ in range(8))
        assert inst.status()["links"]["v24"]["dropped"] > 0
        return heard


@pytest.mark.parametrize("model", ["qV-7160", "qV-530"])
def test_dropped_bytes_follow_the_seed_on_every_run(tmp_path, model):
    first = lossy_exchange(tmp_path, model, "one", 1234)
    assert first == lossy_exchange(tmp_path, model, "two", 1234)
    assert first != lossy_exchange(tmp_path, model, "three", 4321)
    assert len(first) < 8 * len(b"CA020F\r\n")  # bytes were lost


@BOTH
def test_a_line_that_lost_bytes_is_skipped_and_a_clean_line_works_again(qvsim_instrument):
    inst = qvsim_instrument
    v24 = v24_session(inst)
    inst.link("v24", drop_rate=1)
    assert ask(inst, v24, b"CA?\r") == b""
    inst.link("v24", drop_rate=0)
    assert ask(inst, v24, b"CA?\r") == b"CA" + LEVEL[model_of(inst)] + b"F\r\n"


@BOTH
def test_a_garbled_line_is_skipped_and_the_next_one_is_served(qvsim_instrument):
    inst = qvsim_instrument
    v24 = v24_session(inst)
    inst.link("v24", corrupt_rate=1, seed=99)
    garbled = ask(inst, v24, b"CAI77\r")
    assert b"CA077" not in garbled
    assert inst.status()["links"]["v24"]["corrupted"] >= 6
    inst.link("v24", corrupt_rate=0)
    # The scanner drops the junk byte by byte and finds the command after it.
    answer = ask(inst, v24, b"CA?\r")
    assert answer.endswith(b"CA" + LEVEL[model_of(inst)] + b"F\r\n")


@BOTH
def test_a_line_break_loses_what_is_sent_during_it_and_leaves_only_a_dropped_zero(
        qvsim_instrument):
    inst = qvsim_instrument
    v24 = v24_session(inst)
    # A break in the middle of a command: the chip reads one zero, which the
    # stream drops, so the command goes through whole.
    v24.write(b"CAI")
    inst.run_for(5 * MS)
    inst.link("v24", break_ms=20)
    inst.run_for(30 * MS)
    assert ask(inst, v24, b"33\r") == b"CA033F\r\n"
    # A command sent while the line is held low is lost.
    v24.write(b"CAI44\r")
    inst.link("v24", break_ms=50)
    inst.run_for(100 * MS)
    assert inst.drain(v24) == b""
    assert ask(inst, v24, b"CA?\r") == b"CA033F\r\n"


@BOTH
def test_an_unplugged_pod_link_leaves_the_pod_showing_the_old_state(qvsim_instrument):
    inst = qvsim_instrument
    v24 = v24_session(inst)
    before = inst.display().rows
    inst.unplug("pod")
    ask(inst, v24, b"CAI80\r", ms=500)
    assert inst.display().rows == before  # the pod heard nothing
    inst.plug("pod")
    ask(inst, v24, b"CAI90\r", ms=500)
    assert inst.display().rows != before


@BOTH
def test_a_pulled_usb_cable_hangs_up_the_ports_and_they_come_back(qvsim_instrument):
    inst = qvsim_instrument
    settle(inst)
    a = open_usb(inst)
    assert ask(inst, a, b"CAN\r") == b"CA" + LEVEL[model_of(inst)] + b"N\r\n"
    inst.unplug("usb")
    inst.run_for(50 * MS)
    s = inst.status()
    assert s["links"]["usb"]["state"] == "unplugged" and s["usb_configured"] is False
    assert [p["attached"] for p in s["ports"] if p["name"].startswith("cdc")] == [False, False]
    with pytest.raises(serial.SerialException):
        a.read(1)  # the terminal hung up
    # The unit runs on: V24 still answers, the channel is still on.
    v24 = inst.port("v24")
    assert ask(inst, v24, b"CA?\r") == b"CA" + LEVEL[model_of(inst)] + b"N\r\n"
    inst.run_for(1000 * MS)
    assert not any(p["attached"] for p in inst.status()["ports"] if p["name"] == "cdc-a")
    inst.plug("usb")
    a = open_usb(inst)  # a fresh terminal, and the greeting again
    assert ask(inst, a, b"CA?\r") == b"CA" + LEVEL[model_of(inst)] + b"N\r\n"
    # A power cycle keeps the cable as it is.
    inst.unplug("usb")
    inst.power_cycle()
    inst.run_for(3000 * MS)
    assert inst.status()["usb_configured"] is False


@pytest.mark.qvsim("qV-7160")
def test_an_unplugged_module_keeps_its_led_as_the_controller_last_told_it(qvsim_instrument):
    inst = qvsim_instrument
    settle(inst)
    a = open_usb(inst)
    inst.unplug("chan-a")
    # The controller serves the host as ever; module A hears nothing.
    assert ask(inst, a, b"CAN\r") == b"CA020N\r\n"
    assert inst.outputs()["module-a"]["led_drive"] is False
    inst.plug("chan-a")
    assert inst.outputs()["module-a"]["led_drive"] is False  # nothing resends the lost line
    ask(inst, a, b"CAF\r")
    ask(inst, a, b"CAN\r")
    assert inst.outputs()["module-a"]["led_drive"] is True
    # Garbled bytes towards the module: it skips them and takes the next line.
    inst.link("chan-b", corrupt_rate=1, seed=5)
    ask(inst, a, b"CBN\r")
    assert inst.outputs()["module-b"]["led_drive"] is False
    inst.link("chan-b", corrupt_rate=0)
    ask(inst, a, b"CBF\r")
    ask(inst, a, b"CBN\r")
    assert inst.outputs()["module-b"]["led_drive"] is True


@pytest.mark.qvsim("qV-530")
def test_link_requests_name_only_links_the_instrument_has(qvsim_instrument):
    inst = qvsim_instrument
    assert set(inst.status()["links"]) == {"v24", "pod", "usb"}
    with pytest.raises(qvsim.ControlError, match="unknown link \"chan-a\""):
        inst.unplug("chan-a")
    for bad in [dict(drop_rate=1.5), dict(corrupt_rate=-0.1), dict(seed=-1), dict(seed=1.5),
                dict(state="loose"), dict(break_ms=0), dict(break_ms=20000), {}]:
        with pytest.raises(qvsim.ControlError):
            inst.link("v24", **bad)
    with pytest.raises(qvsim.ControlError, match="takes only"):
        inst.link("usb", break_ms=5)
    assert inst.status()["links"]["v24"] == {"state": "plugged", "drop_rate": 0.0,
                                             "corrupt_rate": 0.0, "seed": 0, "dropped": 0,
                                             "corrupted": 0}
