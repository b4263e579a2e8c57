# A host program's test, run against every model with the qvsim plugin.
import pytest
import qvsim


def set_level(port, channel, percent):
    """The host program under test: sets a channel's level and returns the
    level the light source reports back."""
    port.write(b"C%sI%d\r" % (channel.encode(), percent))
    answer = port.readline()  # e.g. b"CA042F\r\n"
    if not answer.startswith(b"C" + channel.encode()):
        raise IOError("unexpected answer %r" % answer)
    return int(answer[2:5])


@pytest.mark.parametrize("qvsim_instrument", qvsim.MODELS, indirect=True)
def test_set_level_in_real_time(qvsim_instrument):
    port = qvsim_instrument.port("cdc-a", timeout=5)
    assert port.readline() == b"Velkorn Quorvane\r\n"
    assert port.readline() == b"Hello, pleased to meet you.\r\n"
    assert set_level(port, "A", 42) == 42
    assert qvsim_instrument.outputs()["controller"]["channels"]["A"]


@pytest.mark.qvsim(model="qV-530", paused=True)
def test_the_same_bytes_on_every_run(qvsim_instrument):
    inst = qvsim_instrument
    port = inst.port("cdc-a")
    inst.run_for(50_000_000)  # 50 ms of virtual time, exactly
    assert inst.drain(port).startswith(b"Velkorn Quorvane")
    assert inst.exchange(port, b"CBI35\r", 20_000_000) == b"CB035F\r\n"
    inst.unplug("v24")  # a cable fault: V24 hears nothing now
    v24 = inst.port("v24")
    assert inst.exchange(v24, b"CB?\r", 20_000_000) == b""
