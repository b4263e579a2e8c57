"""Transcript replay: a recorded exchange becomes a regression test."""
import pytest

import qvsim
from qvsim import replay
from helpers import MS, ask, open_usb, settle


def record(tmp_path, paused, **options):
    transcript = tmp_path / "recorded.txt"
    with qvsim.Instrument(model="qV-7160", state=tmp_path / "rec", transcript=transcript,
                          paused=paused, **options) as inst:
        settle(inst)
        a = open_usb(inst)
        v24 = inst.port("v24")
        for port, line in [(a, b"CAN\r"), (a, b"CAI45\r"), (v24, b"CSS?\r"), (a, b"LAMS\r"),
                           (v24, b"XVER\r"), (a, b"CAF\r")]:
            ask(inst, port, line, ms=80)
    return transcript


@pytest.mark.parametrize("paused", [True, False])
def test_a_recorded_session_replays_without_a_difference(tmp_path, paused):
    transcript = record(tmp_path, paused, **({} if paused else {"speed": "max"}))
    records = replay.parse(transcript.read_text())
    assert {r.port for r in records} == {"cdc-a", "v24"}
    assert any(r.data == b"CA045N\r\n" for r in records)
    assert replay.replay(records, model="qV-7160") is None


def test_a_changed_answer_is_reported_at_its_line(tmp_path, capsys):
    transcript = record(tmp_path, True)
    text = transcript.read_text()
    assert "d>h CA045N\\r\\n" in text
    transcript.write_text(text.replace("d>h CA045N\\r\\n", "d>h CA046N\\r\\n"))
    assert replay.main([str(transcript), "--model", "qV-7160"]) == 1
    out = capsys.readouterr().out
    assert "first difference on cdc-a" in out
    assert "expected b'CA046N\\r\\n'" in out and "got      b'CA045N\\r\\n'" in out


def test_escapes_and_bad_lines():
    records = replay.parse("1.000000005 v24 h>d a\\\\b\\x01\\r\\n\n")
    assert records == [replay.Record(1_000_000_005, "v24", "h>d", b"a\\b\x01\r\n")]
    with pytest.raises(ValueError, match="line 2"):
        replay.parse("1.000000005 v24 h>d a\nnonsense\n")
