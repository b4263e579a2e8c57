"""Transcript replay: the host side of a recorded exchange played against a
fresh instrument in virtual time, and the first place where the device side
differs from the recording.

    qvsim-replay [--model M] [--eeprom FILE] TRANSCRIPT

The transcript is what `qvsim --transcript FILE` writes. The instrument
starts paused at `ready`; each host line is written at its recorded virtual
time (shifted later as a whole when the recording's first host line lies
before this start), then virtual time runs on until a second past the
recording's last line. The device's bytes are compared port by port, in
order; their times are not, so a recording made in real time replays too."""
import argparse
import re
import shutil
import sys
import tempfile
from collections import namedtuple
from pathlib import Path

from .instrument import Instrument

Record = namedtuple("Record", "time_ns port direction data")
Difference = namedtuple("Difference", "port time_ns expected got")

_LINE = re.compile(r"^(\d+)\.(\d{9}) (\S+) (h>d|d>h) (.*)$")
_ESCAPES = {"r": b"\r", "n": b"\n", "\\": b"\\"}


def unescape(text):
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out += c.encode("latin-1")
            i += 1
        elif text[i + 1:i + 2] == "x":
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            out += _ESCAPES[text[i + 1]]
            i += 2
    return bytes(out)


def parse(text):
    """The records of a transcript, in the file's order."""
    records = []
    for n, line in enumerate(text.splitlines(), 1):
        if not line:
            continue
        m = _LINE.match(line)
        if not m:
            raise ValueError("line %d is not a transcript line: %r" % (n, line))
        t = int(m.group(1)) * 1_000_000_000 + int(m.group(2))
        records.append(Record(t, m.group(3), m.group(4), unescape(m.group(5))))
    return records


def first_difference(records, heard):
    """The first device line that `heard` (port: bytes) does not repeat."""
    for port in sorted({r.port for r in records if r.direction == "d>h"} | set(heard)):
        lines = [r for r in records if r.port == port and r.direction == "d>h"]
        expected = b"".join(r.data for r in lines)
        got = heard.get(port, b"")
        if expected == got:
            continue
        at = next((i for i, (a, b) in enumerate(zip(expected, got)) if a != b),
                  min(len(expected), len(got)))
        offset = 0
        for r in lines:
            if at < offset + len(r.data):
                return Difference(port, r.time_ns, r.data, got[offset:offset + len(r.data)])
            offset += len(r.data)
        # The replay said more than the recording.
        return Difference(port, None, b"", got[len(expected):len(expected) + 80])
    return None


def replay(records, model=None, eeprom=None, binary=None):
    """Plays the host side; returns the first Difference, or None."""
    host = sorted((r for r in records if r.direction == "h>d"), key=lambda r: r.time_ns)
    ports = sorted({r.port for r in records})
    work = Path(tempfile.mkdtemp(prefix="qvsim-replay-"))
    try:
        state = work / "state"
        if eeprom:
            state.mkdir()
            shutil.copyfile(eeprom, state / "eeprom.bin")
        with Instrument(model=model, state=state, paused=True, binary=binary) as inst:
            opened = {name: inst.port(name) for name in ports}
            heard = {name: b"" for name in ports}

            def run_to(t):
                now = inst.time_ns()
                if t > now:
                    inst.run_for(t - now)
                for name, p in opened.items():
                    heard[name] += inst.drain(p)

            start = inst.time_ns()
            shift = max(0, start - host[0].time_ns) if host else 0
            for r in host:
                run_to(r.time_ns + shift)
                opened[r.port].write(r.data)
            last = max((r.time_ns for r in records), default=start)
            run_to(max(last + shift, inst.time_ns()) + 1_000_000_000)
        return first_difference(records, heard)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="qvsim-replay", description=__doc__.split("\n\n")[0])
    parser.add_argument("transcript", help="a file written by qvsim --transcript")
    parser.add_argument("--model", help="the model to replay against (default qV-7160)")
    parser.add_argument("--eeprom", help="start from this eeprom.bin instead of a blank unit")
    parser.add_argument("--qvsim", help="the qvsim binary (default: $QVSIM or the dev build)")
    args = parser.parse_args(argv)
    try:
        records = parse(Path(args.transcript).read_text(encoding="latin-1"))
    except (OSError, ValueError) as e:
        print("qvsim-replay: %s" % e, file=sys.stderr)
        return 2
    d = replay(records, model=args.model, eeprom=args.eeprom, binary=args.qvsim)
    if d is None:
        print("same: every port's device bytes match the transcript")
        return 0
    when = "%.9f" % (d.time_ns / 1e9) if d.time_ns is not None else "the end"
    print("first difference on %s, in the line recorded at %s:\n  expected %r\n  got      %r"
          % (d.port, when, d.expected, d.got))
    return 1


if __name__ == "__main__":
    sys.exit(main())
