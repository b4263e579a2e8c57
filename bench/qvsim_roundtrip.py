"""How qvsim feels to a host program in real time: the round trip of a state
query on CDC A, and the CPU qvsim burns while nobody talks to it.

    /usr/bin/python3 bench/qvsim_roundtrip.py [--qvsim PATH] [--requests N] [--idle SECONDS]

Runs qvsim at speed 1 (the release build by default) in a fresh state
directory, waits until start-up is over, sends "CSS?" CR LF on CDC A N times
and times each until its whole reply line has arrived, then leaves the
instrument alone (CDC A closed) and reads qvsim's CPU time from /proc.
Prints figures; judges nothing."""
import argparse
import json
import os
import socket
import statistics
import subprocess
import tempfile
import time

import serial

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_QVSIM = os.path.join(HERE, "../build/release/sim/qvsim/qvsim")


def control(state, request):
    with socket.socket(socket.AF_UNIX) as c:
        c.connect(os.path.join(state, "control.sock"))
        c.sendall((json.dumps(request) + "\n").encode())
        buf = b""
        while not buf.endswith(b"\n"):
            chunk = c.recv(65536)
            if not chunk:
                raise RuntimeError("control socket closed without an answer")
            buf += chunk
    answer = json.loads(buf)
    if not answer["ok"]:
        raise RuntimeError(answer["error"])
    return answer["result"]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        # The command name may hold blanks; the fields after it do not.
        fields = f.read().rsplit(")", 1)[1].split()
    utime, stime = int(fields[11]), int(fields[12])
    return (utime + stime) / os.sysconf("SC_CLK_TCK")


def percentile(sorted_values, p):
    k = (len(sorted_values) - 1) * p / 100
    lo = int(k)
    hi = min(lo + 1, len(sorted_values) - 1)
    return sorted_values[lo] + (sorted_values[hi] - sorted_values[lo]) * (k - lo)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--qvsim", default=os.environ.get("QVSIM", DEFAULT_QVSIM))
    ap.add_argument("--requests", type=int, default=400)
    ap.add_argument("--idle", type=float, default=20.0, help="seconds of idle time to measure")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory(prefix="qvsim-bench-") as tmp:
        state = os.path.join(tmp, "state")
        proc = subprocess.Popen([args.qvsim, "--state", state, "--speed", "1"], stdout=subprocess.PIPE, text=True)
        try:
            for line in proc.stdout:
                if line.strip() == "ready":
                    break
            else:
                raise RuntimeError("qvsim ended before ready")
            # Start-up (homing the positioners) is over after about 6 s.
            while control(state, {"cmd": "status"})["time_ns"] < 7e9 or any(
                    p["driver_enabled"] for p in control(state, {"cmd": "outputs"})["positioners"]):
                time.sleep(0.1)

            times = []
            with serial.Serial(os.path.join(state, "cdc-a"), timeout=5) as a:
                a.read_until(b"\n")
                a.read_until(b"\n")
                for _ in range(args.requests):
                    start = time.perf_counter()
                    a.write(b"CSS?\r\n")
                    reply = a.read_until(b"\n")
                    times.append(time.perf_counter() - start)
                    if not reply.startswith(b"CSS") or not reply.endswith(b"\r\n"):
                        raise RuntimeError(f"unexpected reply {reply!r}")
            times.sort()

            time.sleep(1)  # let the closing settle
            cpu0, wall0 = cpu_seconds(proc.pid), time.monotonic()
            time.sleep(args.idle)
            cpu1, wall1 = cpu_seconds(proc.pid), time.monotonic()
        finally:
            proc.terminate()
            proc.wait(timeout=30)

    ms = [t * 1000 for t in times]
    print(f"qvsim: {os.path.realpath(args.qvsim)}")
    print(f"CSS? round trip on CDC A over {len(ms)} requests: median {statistics.median(ms):.2f} ms, "
          f"p99 {percentile(ms, 99):.2f} ms, min {ms[0]:.2f} ms, max {ms[-1]:.2f} ms")
    print(f"idle CPU over {wall1 - wall0:.1f} s: {100 * (cpu1 - cpu0) / (wall1 - wall0):.2f} % of one core")


if __name__ == "__main__":
    main()
