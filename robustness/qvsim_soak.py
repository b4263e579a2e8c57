#!/usr/bin/python3
"""qvsim itself under a long stretch of use, in wall-clock time: the whole
qV-7160 at full speed, a host on CDC A polling "CSS?" and changing levels,
V24 opened and closed again and again, control requests (status, outputs,
keys) on fresh connections, and a power cycle now and then. Every few
seconds it reads qvsim's resident memory and open descriptors from /proc;
both must stay flat after the first stretch (allocators settle in).

    qvsim_soak.py QVSIM SECONDS
"""
import os
import pathlib
import random
import sys
import tempfile
import time

import serial

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from qvsim_process import QvsimProcess, wait_for  # noqa: E402

SAMPLE_S = 5.0
FLAT_KIB = 8 * 1024


def resources(pid):
    with open(f"/proc/{pid}/status") as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    return rss, len(os.listdir(f"/proc/{pid}/fd"))


def main():
    binary, seconds = sys.argv[1], float(sys.argv[2])
    rng = random.Random(20270104)
    with tempfile.TemporaryDirectory(prefix="qv-qvsim-soak.") as state:
        state = pathlib.Path(state)
        q = QvsimProcess(binary, state, "--speed", "max")
        pid = q.proc.pid
        try:
            wait_for(lambda: (state / "cdc-a").exists(), "cdc-a")
            cdc = serial.Serial(str(state / "cdc-a"), timeout=2)
            samples, polls, missed, opens, cycles = [], 0, 0, 0, 0
            start = next_sample = time.monotonic()
            while time.monotonic() - start < seconds:
                cdc.write(b"CSS?\r")
                polls += 1
                missed += not answered(cdc)
                if polls % 7 == 0:
                    cdc.write(b"C%sI%d\r" % (rng.choice(b"ABCD").to_bytes(1, "big"),
                                             rng.randint(1, 100)))
                    cdc.read_until(b"\n")
                if polls % 25 == 0:
                    with serial.Serial(str(state / "v24"), timeout=1) as v24:
                        v24.write(b"XMODEL\r")
                        v24.read_until(b"\n")
                    opens += 1
                    q.control({"cmd": "status"})
                    q.control({"cmd": "outputs"})
                    q.control({"cmd": "key", "key": rng.randint(0, 41)})
                if polls % 400 == 0:
                    cdc.close()
                    q.control({"cmd": "power_cycle"})
                    cycles += 1
                    wait_for(lambda: q.control({"cmd": "status"})["result"]["serving"], "serving")
                    cdc = wait_for(lambda: reopen(state / "cdc-a"), "cdc-a again")
                    cdc.reset_input_buffer()
                now = time.monotonic()
                if now >= next_sample:
                    samples.append(resources(pid))
                    next_sample = now + SAMPLE_S
            samples.append(resources(pid))
            cdc.close()
        finally:
            code = q.stop()
    settled = samples[min(len(samples) - 1, max(1, len(samples) // 4))]
    end = samples[-1]
    peak = max(s[0] for s in samples)
    print(f"qvsim process: {seconds:.0f} s at full speed, {polls} polls ({missed} missed), "
          f"{opens} opens of v24, {cycles} power cycles")
    print(f"  rss KiB: first {samples[0][0]}, after the first quarter {settled[0]}, "
          f"end {end[0]}, peak {peak}")
    print(f"  open descriptors: first {samples[0][1]}, after the first quarter {settled[1]}, "
          f"end {end[1]}")
    ok = missed == 0 and end[1] <= settled[1] and end[0] - settled[0] <= FLAT_KIB and code == 0
    print("qvsim soak passed" if ok else "qvsim soak FAILED")
    return 0 if ok else 1


def answered(port):
    """Whether a CSS line comes (behind the greeting after an open, or the
    answers of earlier lines) within a few lines."""
    for _ in range(6):
        line = port.read_until(b"\n")
        if line.startswith(b"CSS"):
            return True
        if not line:
            return False
    return False


def reopen(path):
    try:
        return serial.Serial(str(path), timeout=2)
    except (serial.SerialException, OSError):
        return None


if __name__ == "__main__":
    sys.exit(main())
