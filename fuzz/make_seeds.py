#!/usr/bin/python3
"""Writes the fuzzers' dictionaries (fuzz/dict/<target>.dict) and seed
corpora (fuzz/corpus/<target>/) from the grammars' keywords: every quoted
literal of a target's re2c grammars is a dictionary entry, and every keyword
is a seed line with a channel letter, a number or a query mark behind it.
Run it again after a grammar changes; the files are kept in the tree."""
import hashlib
import json
import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parent.parent
FUZZ = ROOT / "fuzz"

C7K = ["controller_common/host_grammar/qV_Commands_server.re",
       "controller_common/host_grammar/host_rules.re",
       "controller_common/host_grammar/qV_Commands_modes.re"]
C5X = ["controller5x/host_grammar/qV_Commands_server5x.re",
       "controller_common/host_grammar/host_rules.re",
       "controller_common/host_grammar/qV_Commands_modes.re"]
GRAMMARS = {
    "fuzz_c7k_host_lines": C7K,
    "fuzz_c5x_host_lines": C5X,
    "fuzz_c7k_module_lines": ["controller_common/module_link/Backend_server.re"],
    "fuzz_backend_command_lines": ["backend/CommandParser/qV_Commands_module.re"],
    "fuzz_pod7k_controller_lines": ["pod7k/CommandParser/qV_Commands_client.re"],
    "fuzz_pod5x_controller_lines": ["pod5x/CommandParser/qV_Commands_client.re"],
    "fuzz_qv7160_ports_keys_power": C7K,
    "fuzz_qv530_ports_keys_power": C5X,
}
CONTROL_WORDS = ["cmd", "id", "status", "outputs", "inject", "key", "display", "syslog",
                 "power_cycle", "help", "action", "tap", "press", "release", "ms", "png",
                 "supply_fault", "fault", "adc", "value", "coding_straps", "module",
                 "temperature", "celsius", "trigger", "level", "analogue_in", "pod_straps",
                 "channel", "sink", "head", "led", "psu", "ttl", "pod", "usb_fs", "true",
                 "false", "null", "{", "}", "[", "]", ":", ",", "\""]
CONTROL_SEEDS = [
    {"cmd": "status"}, {"cmd": "outputs"}, {"cmd": "help"}, {"cmd": "syslog"},
    {"cmd": "key", "key": "White"}, {"cmd": "key", "key": 13, "action": "press"},
    {"cmd": "key", "key": 13, "action": "release"}, {"cmd": "display"},
    {"cmd": "inject", "supply_fault": "ttl", "fault": True},
    {"cmd": "inject", "adc": 1, "value": 2048}, {"cmd": "inject", "coding_straps": 3},
    {"cmd": "inject", "module": "A", "temperature": "led", "celsius": 48},
    {"cmd": "inject", "module": "B", "trigger": 1, "level": True},
    {"cmd": "inject", "module": "C", "analogue_in": 2048}, {"cmd": "inject", "pod_straps": 1},
    {"cmd": "power_cycle", "id": 7},
]

LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
SKIP = re.compile(r"\.hpp$|^unsigned char$|^re2c|^[a-z_/]+$")


def keywords(files):
    words = []
    for f in files:
        text = (ROOT / f).read_text()
        for block in re.findall(r"/\*!re2c(.*?)\*/", text, re.S):
            for w in LITERAL.findall(block):
                if w and not SKIP.search(w) and w not in words:
                    words.append(w)
    return words


def dict_entry(word):
    # re2c literals escape as the dictionaries do ("\\x00", "\\"").
    return '"' + word + '"'


def seed_lines(words):
    lines = []
    for w in words:
        if len(w) < 2 or "\\" in w:
            continue
        lines += [w, w + "A", w + "?", w + "B050", w + "C=12.5", w + "S"]
    return lines


def write_corpus(target, seeds):
    # The inputs of past findings (finding-*) stay; the generated seeds are
    # written anew.
    d = FUZZ / "corpus" / target
    d.mkdir(parents=True, exist_ok=True)
    for old in d.iterdir():
        if not old.name.startswith("finding-"):
            old.unlink()
    for s in seeds:
        (d / hashlib.sha1(s).hexdigest()[:16]).write_bytes(s)


def main():
    for target, files in GRAMMARS.items():
        words = keywords(files)
        (FUZZ / "dict" / f"{target}.dict").write_text(
            "# the keywords of " + ", ".join(files) + "\n" +
            "".join(dict_entry(w) + "\n" for w in words))
        lines = seed_lines(words)
        if "ports_keys_power" in target:
            # Steps of the instrument fuzzer: 2 = a command line from the
            # word table, 0 = raw bytes on a port, 4 = a key, 6 = a power cycle.
            seeds = [bytes([2, k, 1, 3, 1, 5, 2, 40]) for k in range(0, 56, 3)]
            seeds += [bytes([0, p, len(l)]) + l.encode() + b"\r" for p in range(3)
                      for l in lines[:40:4]]
            seeds += [bytes([4, k, 2, 5, 30]) for k in range(0, 42, 5)]
            seeds += [bytes([2, 8, 0, 0, 0, 6, 10, 2, 0, 0, 0, 0])]
        else:
            seeds = [(l + "\r\n").encode() for l in lines]
        write_corpus(target, seeds)
    (FUZZ / "dict" / "fuzz_control_requests.dict").write_text(
        "# the control requests' names and members\n" +
        "".join(dict_entry(w) + "\n" for w in CONTROL_WORDS))
    write_corpus("fuzz_control_requests",
                 [json.dumps(s).encode() for s in CONTROL_SEEDS])
    # EEPROM images: blank, erased to zero, and a pattern.
    write_corpus("fuzz_c7k_eeprom_image", [b"\xff" * 1792, b"\x00" * 1792,
                                           bytes(range(256)) * 7, b"\x01" * 1792])
    # controller5x: also an image its start takes as it is (data versions 2
    # and 5, option bit 0 clear) whose texts have no end.
    kept = bytearray(b"A" * 128)
    kept[32], kept[48], kept[96] = 0, 5, 2
    write_corpus("fuzz_c5x_eeprom_image", [b"\xff" * 128, b"\x00" * 128, bytes(range(128)),
                                           b"\x05" * 128, bytes(kept)])


if __name__ == "__main__":
    main()
