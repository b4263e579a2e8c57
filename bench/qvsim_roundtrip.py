"""How qvsim feels to a host program in real time: the round trip of a state
query on CDC A, the CPU qvsim burns while nobody talks to it, and how it
holds up against rough host programs.

    /usr/bin/python3 bench/qvsim_roundtrip.py [--qvsim PATH] [--requests N] [--idle SECONDS]
                                              [--cycles N] [--flood SECONDS]

Runs qvsim at speed 1 (the release build by default) in a fresh state
directory, waits until start-up is over, sends "CSS?" CR LF on CDC A N times
and times each until its whole reply line has arrived, then leaves the
instrument alone (CDC A closed) and reads qvsim's CPU time from /proc. Then:
open V24, write "CSS?", read the answer, close, over and over (how many go
unanswered); write to V24 without pause (how much qvsim takes, its resident
memory before and after, how long the next program waits for an answer);
control requests at speed factor 1e6 (their latency, and how long SIGINT
takes). Prints figures; judges nothing."""
import argparse
import select
import signal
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


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS")) / 1024


def v24_cycles(state, n):
    unanswered = 0
    for _ in range(n):
        with serial.Serial(os.path.join(state, "v24"), timeout=2) as s:
            s.write(b"CSS?\r\n")
            unanswered += not s.read_until(b"\n").startswith(b"CSS")
    return unanswered


FLOOD_ANSWER_LIMIT = 60


def v24_flood(state, seconds):
    """Bytes taken in `seconds` of writing without pause, and how long the
    next program then waits for its answer."""
    fd = os.open(os.path.join(state, "v24"), os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    written, chunk, end = 0, b"X" * 65536, time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            written += os.write(fd, chunk)
        except BlockingIOError:
            select.select([], [fd], [], 0.05)
    os.close(fd)
    start = time.monotonic()
    # Bounded, so that a request lost behind the flood is reported, not waited for.
    with serial.Serial(os.path.join(state, "v24"), timeout=FLOOD_ANSWER_LIMIT) as s:
        s.write(b"\r\nCSS?\r\n")
        answered = s.read_until(b"CSS").endswith(b"CSS") and s.read_until(b"\n").endswith(b"\n")
    return written, time.monotonic() - start if answered else None


def control_at_top_speed(state, n):
    control(state, {"cmd": "speed", "factor": 1e6})
    times = []
    for _ in range(n):
        start = time.perf_counter()
        control(state, {"cmd": "status"})
        times.append(time.perf_counter() - start)
        time.sleep(0.05)
    return sorted(times)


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
    ap.add_argument("--cycles", type=int, default=1000, help="V24 open/write/read/close cycles")
    ap.add_argument("--flood", type=float, default=10.0, help="seconds of writing to V24 without pause")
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
                    p["driver_enabled"] for p in control(state, {"cmd": "outputs"})["controller"]["positioners"]):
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

            unanswered = v24_cycles(state, args.cycles)
            rss_before = rss_mb(proc.pid)
            flooded, next_wait = v24_flood(state, args.flood)
            rss_after = rss_mb(proc.pid)
            fast = control_at_top_speed(state, 20)
            start = time.monotonic()
            proc.send_signal(signal.SIGINT)
            proc.wait(timeout=120)
            sigint = time.monotonic() - start
        finally:
            if proc.poll() is None:
                proc.terminate()
            proc.wait(timeout=30)

    ms = [t * 1000 for t in times]
    print(f"qvsim: {os.path.realpath(args.qvsim)}")
    print(f"CSS? round trip on CDC A over {len(ms)} requests: median {statistics.median(ms):.2f} ms, "
          f"p99 {percentile(ms, 99):.2f} ms, min {ms[0]:.2f} ms, max {ms[-1]:.2f} ms")
    print(f"idle CPU over {wall1 - wall0:.1f} s: {100 * (cpu1 - cpu0) / (wall1 - wall0):.2f} % of one core")
    print(f"V24 open/write/read/close: {unanswered} of {args.cycles} requests unanswered "
          f"({100 * unanswered / args.cycles:.2f} %)")
    print(f"V24 flood for {args.flood:.0f} s: {flooded / 1e6:.2f} MB taken, RSS {rss_before:.0f} MB before, "
          f"{rss_after:.0f} MB after; the next program's answer "
          + (f"came after {next_wait:.2f} s" if next_wait is not None else f"did not come within {FLOOD_ANSWER_LIMIT} s"))
    print(f"status at factor 1e6 over {len(fast)} requests: median {1000 * statistics.median(fast):.1f} ms, "
          f"max {1000 * fast[-1]:.1f} ms; SIGINT to exit {sigint:.2f} s")


if __name__ == "__main__":
    main()
