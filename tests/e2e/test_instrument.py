"""The whole qV-7160 in qvsim (controller7k, four modules, pod7k) and the
module and pod benches, driven through qvsim's interface only: pyserial on
the ports, the control socket. Run with QVSIM=/path/to/qvsim.

Statements about time are made in virtual time or as generous wall-clock
bounds; virtual time runs at FAST times the wall clock unless a test slows it."""
import os
import struct
import time
import zlib

import pytest
import serial

from qvsim_process import QvsimProcess, wait_for

QVSIM = os.environ.get("QVSIM", os.path.join(os.path.dirname(__file__), "../../build/dev/sim/qvsim/qvsim"))
SCREENS = os.path.join(os.path.dirname(__file__), "../pod_display/screens")
FAST = "10"
WELCOME = b"Velkorn Quorvane\r\nHello, pleased to meet you.\r\n"
KEY = {"White": 0, "OnOff": 7, "Advanced": 8, "A0": 13}


class Qvsim(QvsimProcess):
    def __init__(self, state, *args):
        super().__init__(QVSIM, state, *args)

    def result(self, request):
        answer = self.control(request)
        assert answer["ok"], answer
        return answer["result"]

    def outputs(self):
        return self.result({"cmd": "outputs"})

    def open(self, name):
        return serial.Serial(str(self.state / name), timeout=10)


@pytest.fixture
def instrument(tmp_path):
    q = Qvsim(tmp_path / "state", "--speed", FAST)
    yield q
    q.stop()


def open_cdc_a(q):
    port = q.open("cdc-a")
    assert port.read(len(WELCOME)) == WELCOME
    return port


def lines_until(port, wanted, limit=200):
    """Reads lines until one equals `wanted`; returns those read before it."""
    before = []
    while (line := port.readline()) != wanted:
        assert line and len(before) < limit, (before, line)
        before.append(line)
    return before


def settled_screen(q):
    """The pod's rows once they stay the same for a few virtual seconds."""
    def same_twice():
        first = q.result({"cmd": "display"})["rows"]
        time.sleep(0.3)
        return first if q.result({"cmd": "display"})["rows"] == first else None
    return wait_for(same_twice, "a settled pod screen", timeout=15)


def screen_rows(name):
    """A reviewed reference screen as `display` rows: '#' is a dark pixel."""
    with open(os.path.join(SCREENS, name + ".txt")) as f:
        art = [line.rstrip("\n") for line in f if line.strip()]
    return ["".join("%02x" % int(row[i:i + 8].replace("#", "1").replace(".", "0"), 2)
                    for i in range(0, len(row), 8)) for row in art]


def test_whole_instrument_lists_every_mcu_and_port(instrument):
    status = instrument.result({"cmd": "status"})
    assert [m["name"] for m in status["mcus"]] == [
        "controller7k", "backend A", "backend B", "backend C", "backend D", "pod7k"]
    assert all(m["running"] and m["reason"] == "" for m in status["mcus"])
    assert [p["name"] for p in status["ports"]] == ["cdc-a", "cdc-b", "v24"]
    assert sorted(instrument.outputs()) == ["controller", "module-a", "module-b", "module-c",
                                            "module-d", "pod"]


# On a blank EEPROM module A drives curve 3 at 2.8 A from the offset 289 its
# search finds on the standard head: level L is table entry x = 10 L with
# y = 3 x^2 / 1000 + 0.7 x, code = 289 + floor(2.8 * 80 * y / 1000) + 2.
def test_host_commands_drive_module_a_at_the_dac_code_of_the_level(instrument):
    with open_cdc_a(instrument) as a:
        for line, drive, dac in [(b"CAN\r", True, 349),     # 20 %: y = 260
                                 (b"CAI50\r", True, 537),   # 50 %: y = 1100
                                 (b"CAF\r", False, 537)]:
            a.write(line)
            wait_for(lambda: instrument.outputs()["module-a"]["led_drive"] == drive, str(line))
            out = instrument.outputs()["module-a"]
            assert out["led_dac"] == dac and out["led_position"] == 0, (line, out)
        assert not instrument.outputs()["module-b"]["led_drive"]


def test_the_pod_shows_the_splash_then_the_white_mode_screen(instrument):
    splash = screen_rows("splash")
    instrument.result({"cmd": "speed", "factor": 1})
    instrument.result({"cmd": "power_cycle"})
    seen = wait_for(lambda: instrument.result({"cmd": "display"})["rows"] == splash, "the splash", timeout=20)
    assert seen
    white = KEY["White"]
    wait_for(lambda: instrument.outputs()["pod"]["indicators"][white], "White mode's indicator", timeout=20)
    shown = instrument.result({"cmd": "display"})
    assert shown["width"] == 240 and shown["height"] == 64 and len(shown["rows"]) == 64
    assert shown["rows"] != splash and any(int(r, 16) for r in shown["rows"])


def test_a_channel_key_turns_its_channel_on_and_the_screen_changes(instrument):
    with open_cdc_a(instrument) as a:
        a.write(b"XLIVE=YES\r")
        lines_until(a, b"XLIVE=YES\r\n")
        # Advanced mode selects each channel's first LED; A0 deselects A, the
        # switch puts the others on, and A0 again brings A in, lit.
        channel_a = lambda: instrument.outputs()["controller"]["channels"]["A"]
        instrument.result({"cmd": "key", "key": "Advanced"})
        wait_for(lambda: instrument.outputs()["pod"]["indicators"][KEY["Advanced"]], "Advanced mode")
        instrument.result({"cmd": "key", "key": "A0"})
        wait_for(lambda: not channel_a()["selected"], "channel A deselected")
        instrument.result({"cmd": "key", "key": "OnOff"})
        wait_for(lambda: instrument.outputs()["module-b"]["led_drive"], "channel B on")
        assert not instrument.outputs()["module-a"]["led_drive"]
        before = instrument.result({"cmd": "display"})["rows"]
        instrument.result({"cmd": "key", "key": KEY["A0"], "action": "tap", "ms": 150})
        lines_until(a, b"CA020N\r\n")
        assert instrument.outputs()["module-a"]["led_drive"]
        assert instrument.outputs()["controller"]["channels"]["A"]["on"]
        wait_for(lambda: instrument.result({"cmd": "display"})["rows"] != before, "the screen to change")


def test_an_injected_temperature_reaches_the_controllers_telemetry(instrument):
    instrument.result({"cmd": "inject", "module": "C", "temperature": "led", "celsius": 48.0})
    with open_cdc_a(instrument) as a:
        a.write(b"XLIVE=YES\rT?\r")
        # The line carries tenths of a degree without their last digit; the
        # module's conversion of its thermistor is good to half a degree.
        while not (line := a.readline()).startswith(b"TLC="):
            assert line, "no LED temperature of channel C"
        assert line in (b"TLC=047\r\n", b"TLC=048\r\n"), line
    instrument.result({"cmd": "inject", "module": "C", "temperature": "led", "celsius": None})
    assert abs(instrument.outputs()["module-c"]["temperatures_C"]["led"] - 48.0) > 1


@pytest.mark.parametrize("request_, error", [
    ({"cmd": "inject", "module": "E", "temperature": "led", "celsius": 30}, "module must be"),
    ({"cmd": "inject", "module": "A", "temperature": "lamp", "celsius": 30}, "psu, sink or led"),
    ({"cmd": "inject", "module": "A", "temperature": "led", "celsius": 1001}, "-150 to 1000"),
    ({"cmd": "inject", "module": "A", "trigger": 3, "level": True}, "trigger"),
    ({"cmd": "inject", "module": "A", "analogue_in": 4096}, "analogue_in"),
    ({"cmd": "inject", "module": "A", "analogue_in": 10, "level": True}, "does not go with"),
    ({"cmd": "key", "key": 42}, "key"),
    ({"cmd": "key", "key": "Nothing"}, "no key is named"),
    ({"cmd": "key", "key": 0, "action": "hold"}, "tap, press or release"),
    ({"cmd": "display", "png": "../escape.png"}, "plain file name"),
    ({"cmd": "display", "png": "sub/x.png"}, "plain file name"),
    ({"cmd": "inject", "pod_straps": 16}, "pod_straps"),
])
def test_bad_requests_get_a_clear_error_and_change_nothing(instrument, request_, error):
    # What a request could have changed; the thermal model and the Ext
    # square wave move on their own.
    def settled():
        out = instrument.outputs()
        module = {k: out["module-a"][k] for k in ("led_drive", "led_dac", "led_position", "ext_dac")}
        return module, out["pod"]["indicators"]
    wait_for(lambda: instrument.outputs()["pod"]["indicators"][KEY["White"]], "the pod in White mode")
    time.sleep(1)  # ten virtual seconds: the pod's start-up lights are over
    before = settled()
    answer = instrument.control(request_)
    assert not answer["ok"] and error in answer["error"], answer
    assert settled() == before
    assert not os.path.exists(instrument.state.parent / "escape.png")


def test_display_png_is_written_in_the_state_directory_and_readable(instrument):
    shown = instrument.result({"cmd": "display", "png": "screen.png"})
    path = instrument.state / "screen.png"
    assert shown["png"] == str(path)
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    width, height = struct.unpack(">II", data[16:24])
    assert (width, height) == (240 * 4, 64 * 4)
    # The image data inflates to one filter byte and the pixels of each row.
    chunks, at = {}, 8
    while at < len(data):
        n, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks.setdefault(kind, b"")
        chunks[kind] += data[at + 8:at + 8 + n]
        at += 12 + n
    raw = zlib.decompress(chunks[b"IDAT"])
    assert len(raw) % height == 0 and len(raw) // height > width // 8


def test_display_png_never_replaces_what_qvsim_keeps_nor_writes_through_a_link(instrument, tmp_path):
    state = instrument.state
    outside = tmp_path / "outside.png"
    outside.write_bytes(b"\x89PNG\r\n\x1a\n mine")
    (state / "elsewhere.png").symlink_to(outside)
    (state / "notes.png").write_bytes(b"not a picture")
    kept = {name: (state / name).read_bytes() for name in ("qvsim.lock", "notes.png")}
    links = {name: os.readlink(state / name) for name in ("v24", "cdc-a", "cdc-b")}
    refused = ["eeprom.bin", "qvsim.lock", "control.sock", "v24", "cdc-a", "cdc-b",
               "elsewhere.png", "notes.png", ".hidden.png", ".png", "screen.PNG"]
    for name in refused:
        answer = instrument.control({"cmd": "display", "png": name})
        assert not answer["ok"] and ("png" in answer["error"] or name in answer["error"]), (name, answer)
    # Everything kept is as it was, and qvsim still serves its ports.
    assert {name: (state / name).read_bytes() for name in kept} == kept
    # The controller writes its EEPROM itself; it must still be its EEPROM.
    eeprom = (state / "eeprom.bin").read_bytes()
    assert len(eeprom) == 131072 and not eeprom.startswith(b"\x89PNG")
    assert {name: os.readlink(state / name) for name in links} == links
    assert outside.read_bytes() == b"\x89PNG\r\n\x1a\n mine"
    assert (state / "control.sock").is_socket()
    with instrument.open("v24") as v24:
        v24.write(b"XMODEL\r")
        assert v24.readline() == b"XMODEL=qV-7160\r\n"
    # A picture written before is replaced in one rename, leaving no temporary file.
    first = instrument.result({"cmd": "display", "png": "twice.png"})["png"]
    assert instrument.result({"cmd": "display", "png": "twice.png"})["png"] == first
    assert sorted(p.name for p in state.iterdir() if p.name.startswith(".")) == []


def test_external_links_become_ports_and_leave_their_images_out(tmp_path):
    q = Qvsim(tmp_path / "state", "--speed", FAST, "--external", "pod,chan-b")
    try:
        status = q.result({"cmd": "status"})
        assert [p["name"] for p in status["ports"]] == ["cdc-a", "cdc-b", "v24", "pod", "chan-b"]
        assert "backend B" not in [m["name"] for m in status["mcus"]]
        assert sorted(q.outputs()) == ["controller", "module-a", "module-c", "module-d"]
        assert "key" not in q.result({"cmd": "help"})
        with q.open("chan-b") as b, open_cdc_a(q) as a:
            a.write(b"CBN\r")
            lines_until(b, b"CSSBSN020FXF020\r\n")  # its short state line, with its Ext group
    finally:
        q.stop()


def test_a_backend_bench_serves_the_module_on_ctl(tmp_path):
    q = Qvsim(tmp_path / "state", "--device", "backend", "--speed", FAST)
    try:
        assert [p["name"] for p in q.result({"cmd": "status"})["ports"]] == ["ctl"]
        assert list(q.outputs()) == ["module"]
        with q.open("ctl") as ctl:
            # Unasked, the module reports its measurements; without a letter
            # from a controller yet, under '?'.
            assert ctl.readline().startswith((b"TL?=", b"TP?=", b"TS?=", b"TV?="))
            # A channel command names the module's letter; it answers with
            # its status line, and its reports carry the letter from then on.
            ctl.write(b"CAN\r")
            lines_until(ctl, b"CA000N\n")
            ctl.write(b"XVER\r")
            lines_until(ctl, b"XFW_BAK:A=1.0.250\n")
            lines_until(ctl, b"TLA=251\n")  # 25.1 degC: the head at rest
        assert q.result({"cmd": "inject", "trigger": 1, "level": True}) == {"trigger": 1, "level": True}
        assert q.result({"cmd": "inject", "trigger": 1, "level": False}) == {"trigger": 1, "level": False}
        answer = q.control({"cmd": "inject", "module": "A", "analogue_in": 5})
        assert not answer["ok"] and "leave" in answer["error"]
    finally:
        q.stop()


def test_a_module_reads_a_sensor_past_its_range_as_shorted(tmp_path):
    q = Qvsim(tmp_path / "state", "--device", "backend", "--speed", FAST)
    try:
        # From about 154 degC the reading is 1000 counts or less, which the
        # module reports as 999.9 degC.
        assert q.result({"cmd": "inject", "temperature": "led", "celsius": 200})["celsius"] == 200
        with q.open("ctl") as ctl:
            ctl.write(b"CAN\r")
            lines_until(ctl, b"TLA=9999\n")
    finally:
        q.stop()


def test_a_module_drives_at_the_offset_its_search_found(tmp_path):
    q = Qvsim(tmp_path / "state", "--device", "backend", "--speed", FAST)
    try:
        with q.open("ctl") as ctl:
            # No current or curve from a controller: the tables are the
            # defaults (2.0 A, curve 3) on the offset found on the head, 289.
            ctl.write(b"CAI50\r")
            lines_until(ctl, b"CA050F\n")
        assert q.outputs()["module"]["led_dac"] == 289 + 176 + 2
    finally:
        q.stop()


def test_a_pod_shows_usage_past_two_to_the_31_seconds_in_full(tmp_path):
    q = Qvsim(tmp_path / "state", "--device", "pod7k", "--speed", FAST)
    try:
        with q.open("ctl") as ctl:
            ctl.read_until(b"CSS?\r")
            ctl.write(b"CSSAXF020BXF020CXF020DXF020\rLAM:B:470\rVUB4294967295\r")
            wait_for(lambda: q.outputs()["pod"]["indicators"][KEY["White"]], "White mode", timeout=20)
            # Advanced, then Settings, Information 1, Information 2: each key
            # once the last one's screen is drawn.
            for key in ("Advanced", 41, 5, 5):
                before = settled_screen(q)
                q.result({"cmd": "key", "key": key})
                wait_for(lambda: settled_screen(q) != before, "the next screen")
        # Channel B's line at (0, 40): "   470: 1193046.4h", as on the
        # reviewed Information 2 screen.
        assert settled_screen(q)[16:24] == screen_rows("information_2")[16:24]
    finally:
        q.stop()


def test_a_pod_bench_polls_on_ctl(tmp_path):
    q = Qvsim(tmp_path / "state", "--device", "pod7k", "--speed", FAST)
    try:
        assert list(q.outputs()) == ["pod"]
        with q.open("ctl") as ctl:
            # The start-up poll, until a controller answers; lines end in CR.
            polled = [ctl.read_until(b"\r") for _ in range(8)]
            assert b"CSS?\r" in polled and b"XREAD\r" in polled, polled
        assert q.result({"cmd": "key", "key": "White"})["key"] == 0
        assert len(q.result({"cmd": "display"})["rows"]) == 64
    finally:
        q.stop()


@pytest.mark.parametrize("device", ["backend", "pod7k", "pod5x"])
def test_a_single_image_bench_starts_flat_out(tmp_path, device):
    # Nothing is on the clock before the image's first task has run: flat
    # out, the bench must still start rather than wait for an event.
    q = QvsimProcess(QVSIM, tmp_path / "state", "--device", device, "--speed", "max", ready_timeout=60)
    try:
        status = q.control({"cmd": "status"})["result"]
        assert status["serving"] is True and status["pacing"] == "flat out"
        first = status["time_ns"]
        assert first > 0
        assert wait_for(lambda: q.control({"cmd": "status"})["result"]["time_ns"] > first, "time to run on")
    finally:
        assert q.stop() == 0


def test_a_tap_held_while_a_port_is_open_runs_at_the_speed_and_never_jumps(instrument):
    # At FAST times the wall clock a 5 s tap takes at least 0.5 s of wall
    # time while a program holds a port: the clock never runs ahead of the
    # pace. (Pacing can only be slower than that, never faster.)
    wait_for(lambda: instrument.outputs()["pod"]["indicators"][KEY["White"]], "the pod in White mode")
    with instrument.open("v24"):
        wait_for(lambda: any(p["open"] for p in instrument.result({"cmd": "status"})["ports"]), "the open")
        before = instrument.result({"cmd": "status"})["time_ns"]
        started = time.monotonic()
        tap = instrument.result({"cmd": "key", "key": "Advanced", "ms": 5000})
        took = time.monotonic() - started
    assert tap["time_ns"] - before >= 5_000_000_000
    assert took >= 5.0 / int(FAST), took
