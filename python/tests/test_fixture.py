"""The fixture and the client: a host program's test against every model,
the control requests as methods, the same errors as the socket."""
import pytest

import qvsim
from helpers import MS, ask, open_usb, settle


@pytest.mark.parametrize("qvsim_instrument,level", [("qV-7160", b"020"), ("qV-530", b"010"),
                                                    ("qV-520", b"010"),
                                                    ("qV-530-Ivory", b"010")],
                         indirect=["qvsim_instrument"])
def test_a_host_program_switches_a_channel_on_every_model(qvsim_instrument, level):
    inst = qvsim_instrument
    settle(inst)
    port = open_usb(inst)
    assert ask(inst, port, b"CAN\r") == b"CA" + level + b"N\r\n"
    assert ask(inst, port, b"CAI50\r") == b"CA050N\r\n"
    assert inst.outputs()["controller"]["channels"]["A"]["on" if inst.status()["model"] ==
                                                        "qV-7160" else "enabled"] is True
    model = inst.status()["model"]
    assert ask(inst, port, b"XMODEL?\r").startswith(b"XMODEL=" + model.encode())


@pytest.mark.qvsim(model="qV-530", speed="max")
def test_the_marker_picks_the_instrument(qvsim_instrument):
    s = qvsim_instrument.status()
    assert s["model"] == "qV-530" and s["speed"] == "max"


@pytest.mark.qvsim("qV-7160")
def test_methods_raise_the_sockets_own_errors(qvsim_instrument):
    inst = qvsim_instrument
    with pytest.raises(qvsim.ControlError, match="unknown cmd \"bogus\""):
        inst.control("bogus")
    with pytest.raises(qvsim.ControlError, match="factor"):
        inst.speed(0)
    with pytest.raises(qvsim.ControlError, match="takes no member"):
        inst.control("status", extra=1)
    with pytest.raises(qvsim.ControlError):
        inst.key("NoSuchKey")
    with pytest.raises(qvsim.ControlError, match="ns"):
        inst.control("run_for", ns=-1)
    with pytest.raises(qvsim.ControlError, match="ns"):
        inst.control("run_for", ns=1.5)
    with pytest.raises(qvsim.ControlError, match="unknown link"):
        inst.unplug("chan-z")
    # A refused request changed nothing: the instrument still answers.
    assert inst.speed() == inst.status()["speed"]
    for name in ["pause", "resume", "run_for", "link"]:
        assert name in inst.help()


@pytest.mark.qvsim("qV-7160")
def test_display_writes_its_png_into_the_state_directory(qvsim_instrument):
    shot = qvsim_instrument.display(png="screen.png")
    assert (shot.width, shot.height) == (240, 64) and len(shot.rows) == 64
    assert shot.png.read_bytes().startswith(b"\x89PNG\r\n\x1a\n")
    assert qvsim_instrument.display().png is None


def test_a_clean_stop_keeps_what_the_unit_was_told_to_save(tmp_path):
    # The preference schedules its own write, 2 s of virtual time later: the
    # stop must run on until it is on the chip.
    state = tmp_path / "state"
    with qvsim.Instrument(model="qV-7160", state=state, speed="max") as inst:
        settle(inst)
        port = open_usb(inst)
        assert ask(inst, port, b"PREF:CSS\r") == b"PREFER CSS\r\n"
    assert inst.exit_status == 0
    with qvsim.Instrument(model="qV-7160", state=state, speed="max") as inst:
        settle(inst)
        port = open_usb(inst)
        assert ask(inst, port, b"CAI42\r") == b"CSSASF042\r\n"


def test_a_start_that_fails_says_why(tmp_path):
    with pytest.raises(qvsim.QvsimError, match="exit status 2"):
        qvsim.Instrument(model="qV-9999", state=tmp_path / "s").start()
