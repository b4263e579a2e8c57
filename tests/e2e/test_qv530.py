"""The three-channel instruments in qvsim (qV-530, qV-520, qV-530-Ivory:
controller5x with pod5x on its pod link) and the controller5x and pod5x
benches, driven through qvsim's interface only. Run with QVSIM=/path/to/qvsim."""
import time

import pytest
import serial

from qvsim_process import wait_for
from test_instrument import FAST, Qvsim, lines_until, open_cdc_a, settled_screen

# The models, the letter a new unit's EEPROM holds once it runs (qvsim
# programs B and W; a blank qV-530 stores its C itself) and the model line
# the controller answers with.
MODELS = [("qV-530", b"C", b"XMODEL=qV-530\r\n"),
          ("qV-520", b"B", b"XMODEL=qV-520\r\n"),
          ("qV-530-Ivory", b"W", b"XMODEL=qV-530-Ivory\r\n")]
EEPROM_BYTES = 128
MODEL_BYTE = 112  # where the controller keeps its model letter


def channel(q, letter):
    return q.outputs()["controller"]["channels"][letter]


@pytest.mark.parametrize("model,letter,line", MODELS)
def test_each_model_answers_its_name_and_lights_a_channel_from_cdc_a(tmp_path, model, letter, line):
    q = Qvsim(tmp_path / "state", "--model", model, "--speed", FAST)
    try:
        status = q.result({"cmd": "status"})
        assert status["model"] == model
        assert [m["name"] for m in status["mcus"]] == ["controller5x", "pod5x"]
        assert all(m["running"] and m["reason"] == "" for m in status["mcus"])
        assert [p["name"] for p in status["ports"]] == ["cdc-a", "cdc-b", "v24"]
        eeprom = tmp_path / "state" / "eeprom.bin"
        assert len(eeprom.read_bytes()) == EEPROM_BYTES
        wait_for(lambda: eeprom.read_bytes()[MODEL_BYTE:MODEL_BYTE + 1] == letter,
                 "the model letter in eeprom.bin", timeout=10)
        assert channel(q, "B")["enabled"] is False
        screen = q.result({"cmd": "display"})
        assert (screen["width"], screen["height"]) == (128, 64)
        screen_before = settled_screen(q)
        with open_cdc_a(q) as a:
            a.write(b"XMODEL\r")
            assert a.readline() == line
            a.write(b"CBI40\r")
            lines_until(a, b"CB040F\r\n")
            low = channel(q, "B")
            a.write(b"CBN\r")
            lines_until(a, b"CB040N\r\n")
            lit = channel(q, "B")
            assert lit["enabled"] is True and lit["led_current_mA"] > 0
            assert channel(q, "A")["enabled"] is False and channel(q, "C")["enabled"] is False
            a.write(b"CBI80\r")
            lines_until(a, b"CB080N\r\n")
            # A higher level is a higher DAC code and more current.
            high = channel(q, "B")
            # B's 4.0 A gives 320 codes of full scale on curve 3 above the
            # offset the start-up search finds (21: the heads conduct above
            # code 20): 40 % is 320 x 0.328 -> 104, 80 % 320 x 0.752 -> 240.
            assert (low["dac"], lit["dac"], high["dac"]) == (104 + 21, 104 + 21, 240 + 21)
            assert high["led_current_mA"] > lit["led_current_mA"]
            # The pod hears the change on its link and shows it.
            wait_for(lambda: q.result({"cmd": "display"})["rows"] != screen_before,
                     "the pod's screen to show the channel", timeout=10)
            a.write(b"CBF\r")
            lines_until(a, b"CB080F\r\n")
            assert channel(q, "B")["enabled"] is False
    finally:
        q.stop()


def test_the_pods_keys_by_name_and_by_bit_switch_a_channel(tmp_path):
    q = Qvsim(tmp_path / "state", "--model", "qV-530", "--speed", FAST)
    try:
        # Chan_A (bit 0) chooses channel A, OnOff (bit 9) switches it.
        assert q.result({"cmd": "key", "key": "Chan_A"})["key"] == 0
        assert channel(q, "A")["enabled"] is False
        assert q.result({"cmd": "key", "key": 9})["key"] == 9
        wait_for(lambda: channel(q, "A")["enabled"], "channel A on", timeout=10)
        assert channel(q, "B")["enabled"] is False and channel(q, "C")["enabled"] is False
    finally:
        q.stop()


def test_an_existing_eeprom_is_used_as_it_is(tmp_path):
    state = tmp_path / "state"
    Qvsim(state, "--model", "qV-530-Ivory", "--speed", FAST).stop()
    made = (state / "eeprom.bin").read_bytes()
    assert made[MODEL_BYTE] == ord("W")
    # A qV-520 started on an Ivory unit's EEPROM is that Ivory unit.
    q = Qvsim(state, "--model", "qV-520", "--speed", FAST)
    try:
        assert (state / "eeprom.bin").read_bytes() == made
        with open_cdc_a(q) as a:
            a.write(b"XMODEL\r")
            assert a.readline() == b"XMODEL=qV-530-Ivory\r\n"
    finally:
        q.stop()


def test_a_wrong_size_eeprom_or_a_channel_link_is_refused(tmp_path):
    state = tmp_path / "state"
    state.mkdir()
    (state / "eeprom.bin").write_bytes(b"\xff" * 131072)
    with pytest.raises(AssertionError, match="eeprom"):
        Qvsim(state, "--model", "qV-530", "--speed", FAST)
    with pytest.raises(AssertionError, match="no channel links"):
        Qvsim(tmp_path / "other", "--model", "qV-530", "--external", "chan-a")


def test_the_bootloader_hand_over_shows_and_a_power_cycle_brings_the_firmware_back(tmp_path):
    q = Qvsim(tmp_path / "state", "--model", "qV-530", "--speed", FAST)
    try:
        with open_cdc_a(q) as a:
            a.write(b"MONITOR\r")
            a.write(b"BOOTLOADER:U\r")
            lines_until(a, b"System bootloader V2.0\r\n")
        # The jump follows the version line.
        wait_for(lambda: q.outputs()["controller"]["bootloader"], "the hand-over", timeout=10)
        mcus = q.result({"cmd": "status"})["mcus"]
        assert mcus[0] == {"name": "controller5x", "running": False, "reason": "system bootloader"}
        with q.open("v24") as v24:
            v24.timeout = 2
            v24.write(b"XMODEL\r")
            assert v24.read(1) == b""  # the bootloader hears nothing
        q.result({"cmd": "power_cycle"})
        assert q.outputs()["controller"]["bootloader"] is False
        assert q.result({"cmd": "status"})["mcus"][0]["reason"] == ""
        with open_cdc_a(q) as a:
            a.write(b"XMODEL\r")
            assert a.readline() == b"XMODEL=qV-530\r\n"
    finally:
        q.stop()


def test_a_controller5x_bench_serves_every_link_from_a_blank_eeprom(tmp_path):
    q = Qvsim(tmp_path / "state", "--device", "controller5x", "--speed", FAST)
    try:
        status = q.result({"cmd": "status"})
        assert status["model"] == "controller5x"
        assert [p["name"] for p in status["ports"]] == ["cdc-a", "cdc-b", "v24", "pod"]
        assert list(q.outputs()) == ["controller"]
        assert len((tmp_path / "state" / "eeprom.bin").read_bytes()) == EEPROM_BYTES
        with q.open("v24") as v24, q.open("pod") as pod:
            v24.write(b"CCN\r")
            lines_until(v24, b"CC010N\r\n")  # a blank unit's level: 10
            assert q.outputs()["controller"]["channels"]["C"]["enabled"] is True
            pod.write(b"XMODEL\r")
            # No letter was programmed: the controller takes its blank model byte for C.
            lines_until(pod, b"XMODEL=qV-530\r\n")
        answer = q.control({"cmd": "key", "key": 0})
        assert not answer["ok"]
    finally:
        q.stop()


def test_a_pod5x_bench_serves_its_link_and_keys(tmp_path):
    q = Qvsim(tmp_path / "state", "--device", "pod5x", "--speed", FAST)
    try:
        assert [p["name"] for p in q.result({"cmd": "status"})["ports"]] == ["ctl"]
        out = q.outputs()
        assert list(out) == ["pod"] and out["pod"]["indicators"] == [False] * 16
        with q.open("ctl") as ctl:
            polled = [ctl.read_until(b"\r") for _ in range(8)]
            assert any(p.endswith(b"?\r") for p in polled), polled
        assert q.result({"cmd": "key", "key": "OnOff"})["action"] == "tap"
        for bad in ({"cmd": "key", "key": 1}, {"cmd": "key", "key": 16}, {"cmd": "key", "key": "White"}):
            answer = q.control(bad)
            assert not answer["ok"] and answer["error"], bad
        assert len(q.result({"cmd": "display"})["rows"]) == 64
    finally:
        q.stop()


def test_a_reset_the_controller_orders_rewires_the_pod_and_brings_cdc_a_back(tmp_path):
    q = Qvsim(tmp_path / "state", "--model", "qV-530", "--speed", FAST)
    try:
        with open_cdc_a(q) as a:
            a.write(b"RESET\r")
            a.timeout = 5
            with pytest.raises(serial.SerialException):  # the port hangs up with the restart
                while a.read(1):
                    pass
        wait_for(lambda: all(p["attached"] for p in q.result({"cmd": "status"})["ports"]
                             if p["name"] == "cdc-a"), "cdc-a back", timeout=10)
        screen_before = settled_screen(q)
        with open_cdc_a(q) as a:
            a.write(b"CAN\r")
            lines_until(a, b"CA010N\r\n")
        assert channel(q, "A")["enabled"] is True
        assert all(m["running"] for m in q.result({"cmd": "status"})["mcus"])
        # The pod still talks to the restarted controller: it shows the channel.
        wait_for(lambda: q.result({"cmd": "display"})["rows"] != screen_before,
                 "the pod's screen to show the channel", timeout=10)
    finally:
        q.stop()


def test_an_external_pod_link_is_a_port_and_the_pod_is_left_out(tmp_path):
    q = Qvsim(tmp_path / "state", "--model", "qV-530-Ivory", "--external", "pod", "--speed", FAST)
    try:
        status = q.result({"cmd": "status"})
        assert [p["name"] for p in status["ports"]] == ["cdc-a", "cdc-b", "v24", "pod"]
        assert [m["name"] for m in status["mcus"]] == ["controller5x"]
        assert list(q.outputs()) == ["controller"]
        assert not q.control({"cmd": "display"})["ok"]
        with q.open("pod") as pod:
            pod.write(b"XMODEL\r")
            lines_until(pod, b"XMODEL=qV-530-Ivory\r\n")
    finally:
        q.stop()


def test_a_hot_head_injected_runs_the_fan_and_ambient_stops_it(tmp_path):
    q = Qvsim(tmp_path / "state", "--device", "controller5x", "--speed", FAST)
    try:
        assert q.outputs()["controller"]["fan"] is False
        assert q.result({"cmd": "inject", "temperature": "head", "channel": "B", "celsius": 35})
        wait_for(lambda: q.outputs()["controller"]["fan"], "the fan", timeout=10)
        q.result({"cmd": "inject", "temperature": "head", "channel": "B", "celsius": None})
        wait_for(lambda: not q.outputs()["controller"]["fan"], "the fan to stop", timeout=10)
    finally:
        q.stop()


def test_a_head_hot_enough_to_read_as_shorted_reaches_the_pod_link(tmp_path):
    q = Qvsim(tmp_path / "state", "--device", "controller5x", "--speed", FAST)
    try:
        # From about 97 degC the 10-bit reading is below 101: the heat limit
        # of the conversion, 999.9 degC, sent in whole degrees.
        assert q.result({"cmd": "inject", "temperature": "head", "channel": "B", "celsius": 200})
        with q.open("v24") as v24, q.open("pod") as pod:
            v24.write(b"T?\r")
            # Telemetry lines end in a bare CR.
            assert pod.read_until(b"TLB0999\r").endswith(b"TLB0999\r")
    finally:
        q.stop()


def test_the_trigger_input_switches_the_selected_channels(tmp_path):
    q = Qvsim(tmp_path / "state", "--model", "qV-530", "--speed", FAST)
    try:
        with open_cdc_a(q) as a:
            a.write(b"XLIVE=YES\r")
            a.write(b"CAS\r")
            a.write(b"CCS\r")
            a.write(b"CCI0\r")
            lines_until(a, b"CC000F\r\n")
            answer = q.result({"cmd": "inject", "trigger": 1, "level": True})
            assert answer == {"trigger": 1, "level": True}
            # Switched before the answer: A is selected with a level, C has none.
            assert [channel(q, x)["enabled"] for x in "ABC"] == [True, False, False]
            # The live ports hear the state at the next 100 ms pass.
            lines_until(a, b"CSSASN010BXF010CSF000\r\n")
            a.write(b"CAF\r")
            lines_until(a, b"CA010F\r\n")
            # Switching off deselected A (option 2): the next rising edge leaves it off.
            q.result({"cmd": "inject", "trigger": 1, "level": False})
            q.result({"cmd": "inject", "trigger": 1, "level": True})
            assert channel(q, "A")["enabled"] is False
            a.write(b"CAS\rCA?\r")  # the query's answer shows the selection was read
            lines_until(a, b"CA010F\r\n")
            q.result({"cmd": "inject", "trigger": 1, "level": False})
            q.result({"cmd": "inject", "trigger": 1, "level": True})
            assert channel(q, "A")["enabled"] is True
            q.result({"cmd": "inject", "trigger": 1, "level": False})
            assert channel(q, "A")["enabled"] is False
    finally:
        q.stop()


@pytest.mark.parametrize("request_,error", [
    ({"cmd": "inject", "trigger": 2, "level": True}, "one trigger input"),
    ({"cmd": "inject", "trigger": 1}, "level"),
    ({"cmd": "inject", "trigger": 1, "level": True, "module": "A"}, "module"),
    ({"cmd": "inject", "coding_straps": 8}, "0 to 7"),
    ({"cmd": "inject", "temperature": "psu", "channel": "A", "celsius": 30}, "sink or head"),
    ({"cmd": "inject", "temperature": "sink", "channel": "D", "celsius": 30}, "channel"),
    ({"cmd": "inject", "temperature": "sink", "channel": "A", "celsius": 1001}, "celsius"),
    ({"cmd": "inject", "temperature": "head", "channel": "A", "celsius": -151}, "celsius"),
    ({"cmd": "inject", "pod_straps": 1}, "no pod"),
    ({"cmd": "inject", "adc": 0, "value": 1}, "inject needs one of"),
    ({"cmd": "key", "key": "OnOff"}, "unknown"),
])
def test_bad_controller5x_requests_get_a_clear_error(tmp_path, request_, error):
    q = Qvsim(tmp_path / "state", "--device", "controller5x", "--speed", FAST)
    try:
        answer = q.control(request_)
        assert not answer["ok"] and error in answer["error"], answer
        assert q.outputs()["controller"]["fan"] is False
    finally:
        q.stop()
