"""Key to glass on the whole qV-7160 in qvsim at speed 1, in wall time: a
`key` press request on the control socket until the `display` request
returns a changed screen. Presses the OnOff key, a toggle that acts on
its press and shows ON or OFF. Prints figures; judges nothing.

    /usr/bin/python3 bench/pod_key_glass.py [--qvsim PATH] [--presses N]"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

from qvsim_roundtrip import DEFAULT_QVSIM, control


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qvsim", default=DEFAULT_QVSIM)
    ap.add_argument("--presses", type=int, default=20)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        state = os.path.join(tmp, "state")
        proc = subprocess.Popen([args.qvsim, "--state", state, "--speed", "1"], stdout=subprocess.PIPE,
                                text=True)
        try:
            while proc.stdout.readline().strip() != "ready":
                pass
            while not control(state, {"cmd": "outputs"})["pod"]["indicators"][0]:
                time.sleep(0.05)  # White mode: the pod has started
            time.sleep(1)
            waits, keys = [], [7, 7]  # OnOff
            for n in range(args.presses):
                before = control(state, {"cmd": "display"})["rows"]
                t0 = time.monotonic()
                control(state, {"cmd": "key", "key": keys[n % 2], "action": "press"})
                while control(state, {"cmd": "display"})["rows"] == before:
                    if time.monotonic() - t0 > 5:
                        break
                waits.append(time.monotonic() - t0)
                control(state, {"cmd": "key", "key": keys[n % 2], "action": "release"})
                time.sleep(0.5)
            waits.sort()
            print(f"key press to changed glass at speed 1, {len(waits)} presses: "
                  f"median {statistics.median(waits) * 1000:.0f} ms, "
                  f"90% {waits[int(len(waits) * 0.9) - 1] * 1000:.0f} ms, max {waits[-1] * 1000:.0f} ms (wall)")
        finally:
            proc.terminate()
            proc.wait(timeout=30)


if __name__ == "__main__":
    main()
