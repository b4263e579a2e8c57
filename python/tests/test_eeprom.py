"""qvsim-eeprom: images the firmware wrote decode and encode back byte for
byte, and an encoded image starts a unit in the state it describes."""
import copy
import json
import subprocess

import pytest

import qvsim
from qvsim import eeprom
from helpers import MS, ask, open_usb, settle

SERIAL = {"qV-7160": lambda d: d["system"]["serial"], "qV-530": lambda d: d["serial"],
          "qV-520": lambda d: d["serial"]}


def written_by_the_firmware(tmp_path, model):
    """A state directory whose EEPROM the controller wrote after some use."""
    state = tmp_path / "written"
    with qvsim.Instrument(model=model, state=state, speed="max") as inst:
        settle(inst)
        a = open_usb(inst)
        for line in [b"XSERIAL=AB12\r", b"PREF:CSS\r", b"CAN\r", b"CAI37\r", b"SAVE\r"]:
            ask(inst, a, line)
        inst.run_for(3000 * MS)
    return state / "eeprom.bin"


@pytest.mark.parametrize("model", ["qV-7160", "qV-530", "qV-520"])
def test_an_image_the_firmware_wrote_round_trips_and_shows_its_records(tmp_path, model):
    image = written_by_the_firmware(tmp_path, model)
    doc = eeprom.decode(image)
    assert doc["valid"] == ({"usage": True, "user": True, "system": True} if model == "qV-7160"
                            else {"user": True, "system": True})
    assert SERIAL[model](doc).startswith("AB12")
    if model == "qV-7160":
        assert doc["user"]["led"][0]["level"] == 37 and doc["user"]["led"][0]["label"] == "365"
        assert doc["system"]["model"] == "T"
        assert len(doc["user"]["preset"]) == 8 and doc["usage"]["end_marker"] == 0x12345678
    else:
        assert doc["intensity"][0] == 37
        assert doc["model"] == {"qV-530": "C", "qV-520": "B"}[model]
        assert doc["usr_version"] == 5 and doc["sys_version"] == 2
    again = tmp_path / "again.bin"
    eeprom.encode(doc, again)
    assert again.read_bytes() == image.read_bytes()


@pytest.mark.parametrize("size", [131072, 128])
def test_blank_and_scribbled_images_round_trip(tmp_path, size):
    raw = bytearray(b"\xff" * size)
    raw[size - 3:size - 1] = b"\x00\x42"  # outside every record on both chips
    raw[5] = 0x80                         # a byte no text holds
    for data in [bytes(b"\xff" * size), bytes(raw)]:
        src = tmp_path / "src.bin"
        src.write_bytes(data)
        doc = eeprom.decode(src)
        out = tmp_path / "out.bin"
        eeprom.encode(json.loads(json.dumps(doc)), out)
        assert out.read_bytes() == data


@pytest.mark.parametrize("model", ["qV-7160", "qV-530"])
def test_an_encoded_image_starts_the_unit_in_that_state(tmp_path, model):
    doc = eeprom.decode(written_by_the_firmware(tmp_path, model))
    changed = copy.deepcopy(doc)
    if model == "qV-7160":
        changed["system"]["serial"] = "QV42"
        changed["user"]["css_ports"] = 0x002F  # CDC A back to CX lines
        changed["user"]["cx_ports"] = 0x00D0
    else:
        changed["serial"] = "QV42"
    state = tmp_path / "prepared"
    state.mkdir()
    eeprom.encode(changed, state / "eeprom.bin")
    with qvsim.Instrument(model=model, state=state, speed="max") as inst:
        settle(inst)
        a = open_usb(inst)
        assert b"QV42" in ask(inst, a, b"XSERIAL\r")
        if model == "qV-7160":
            assert ask(inst, a, b"CBI55\r") == b"CB055F\r\n"


def test_bad_documents_get_a_clear_error_and_write_nothing(tmp_path):
    out = tmp_path / "x.bin"
    for doc, why in [({}, "layout"), ({"layout": "pod7k"}, "layout must be"),
                     ({"layout": "controller5x", "serial": "x" * 16}, "at most 15"),
                     ({"layout": "controller5x", "backlight": 256}, "at most 255"),
                     ({"layout": "controller5x", "nonsense": 1}, "no such field"),
                     ({"layout": "controller7k", "user": {"led": []}}, "array of 20"),
                     ({"layout": "controller5x", "model": "\u0142"}, r"U\+00FF"),
                     ({"layout": "controller5x", "other": {"127": "0000"}}, "past the end")]:
        with pytest.raises(qvsim.QvsimError, match=why):
            eeprom.encode(doc, out)
        assert not out.exists()
    odd = tmp_path / "odd.bin"
    odd.write_bytes(b"\xff" * 100)
    done = subprocess.run([str(eeprom.tool()), "decode", str(odd)], capture_output=True, text=True)
    assert done.returncode == 2 and "not 100" in done.stderr
