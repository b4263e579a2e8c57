"""Boots controller7k in the emulated netduino2 and on the host, sends both
the same host lines on the V24 port and compares the answers byte for byte.

Usage: qemu_boot.py FIRMWARE_ELF QVSIM [--icount]
Exits 0 when every answer matches, 1 otherwise, 2 when either side does not
start. Each step is bounded in time.

With --icount the emulator runs one instruction a nanosecond of virtual time
and FIRMWARE_ELF is the latency build: it writes, for every answered line,
the instructions from the line's last byte to its reply's first chunk handed
to the transmitter, and those figures are printed beside the lines.
"""
import os
import select
import socket
import subprocess
import sys
import tempfile
import time

import serial

LINES = [b"CSS?", b"CAN", b"CSS?", b"CAI50", b"CBN", b"CSS?", b"CAF", b"XMODEL", b"BOGUS", b"CSS?"]
QUIET_S = 0.3      # an answer is complete once the port has been quiet this long
ANSWER_S = 3.0     # the longest one answer may take
BOOT_S = 10.0


def read_answer(read_some):
    out = b""
    deadline = time.monotonic() + ANSWER_S
    last = time.monotonic()
    while time.monotonic() < deadline:
        chunk = read_some()
        now = time.monotonic()
        if chunk:
            out += chunk
            last = now
        elif out.endswith(b"\n") and now - last >= QUIET_S:
            break
        elif not out and now - last >= ANSWER_S / 2:
            break
    return out


class Qemu:
    def __init__(self, elf, workdir, icount):
        self.sock_path = os.path.join(workdir, "v24.sock")
        cmd = ["qemu-system-arm", "-M", "netduino2", "-nographic", "-monitor", "none",
               "-kernel", elf, "-serial", "null",
               "-chardev", "socket,id=v24,path=%s,server=on,wait=off" % self.sock_path,
               "-serial", "chardev:v24"]
        if icount:
            cmd[1:1] = ["-icount", "shift=0", "-chardev",
                        "file,id=semihosting,path=" + os.path.join(workdir, "semihosting.txt"),
                        "-semihosting-config", "enable=on,target=native,chardev=semihosting"]
        self.console_path = os.path.join(workdir, "console.txt")
        self.console = open(self.console_path, "wb")
        self.proc = subprocess.Popen(cmd, stdout=self.console, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + BOOT_S
        while not os.path.exists(self.sock_path):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("qemu did not start: %r" % self.console_text())
            time.sleep(0.05)
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(self.sock_path)
        self.sock.setblocking(False)

    def read_some(self):
        ready, _, _ = select.select([self.sock], [], [], 0.05)
        return self.sock.recv(4096) if ready else b""

    def send(self, data):
        self.sock.sendall(data)

    def console_text(self):
        with open(self.console_path, "rb") as f:
            return f.read().decode(errors="replace")

    def close(self):
        self.sock.close()
        self.proc.kill()
        self.proc.wait()
        self.console.close()


class Host:
    def __init__(self, qvsim, workdir):
        state = os.path.join(workdir, "host-state")
        # The emulated board has no positioners; half speed keeps the whole
        # conversation before the host's have homed (5 s of virtual time).
        self.proc = subprocess.Popen([qvsim, "--device", "controller7k", "--state", state,
                                      "--speed", "0.5"],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + BOOT_S
        while True:
            ready, _, _ = select.select([self.proc.stdout], [], [], 0.2)
            if ready and self.proc.stdout.readline().strip() == b"ready":
                break
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("qvsim did not become ready")
        self.port = serial.Serial(os.path.join(state, "v24"), timeout=0.05)

    def read_some(self):
        return self.port.read(4096)

    def send(self, data):
        self.port.write(data)

    def close(self):
        self.port.close()
        self.proc.terminate()
        self.proc.wait(timeout=15)


# The benchmark's repeated line and its undoing, for a spread of phases.
BENCH_LINES = [b"CAN", b"CAF"] * 5


def converse(side, lines):
    time.sleep(0.5)  # both sides past their start
    greeting = read_answer(side.read_some)
    answers = [greeting]
    for line in lines:
        side.send(line + b"\r")
        answers.append(read_answer(side.read_some))
    return answers


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    elf, qvsim = sys.argv[1], sys.argv[2]
    icount = "--icount" in sys.argv[3:]
    lines = LINES + BENCH_LINES if icount else LINES
    with tempfile.TemporaryDirectory(prefix="qemu-boot-") as work:
        try:
            qemu = Qemu(elf, work, icount)
        except RuntimeError as e:
            print("qemu-boot: %s" % e)
            return 2
        try:
            chip = converse(qemu, lines)
        finally:
            qemu.close()
        figures = []
        if icount:
            with open(os.path.join(work, "semihosting.txt"), "rb") as f:
                figures = [l for l in f.read().decode().splitlines() if l.startswith("line to reply")]
        try:
            host = Host(qvsim, work)
        except RuntimeError as e:
            print("qemu-boot: %s" % e)
            return 2
        try:
            reference = converse(host, lines)
        finally:
            host.close()
    failures = 0
    answered = 0
    can = []
    for sent, got, want in zip([b"(start)"] + lines, chip, reference):
        same = got == want
        failures += not same
        figure = ""
        if icount and sent != b"(start)" and got and answered < len(figures):
            figure = "  [%s]" % figures[answered].split(": ", 1)[1]
            if sent == b"CAN":
                can.append(int(figures[answered].split()[3]))
            answered += 1
        print("%-4s %-10r qemu %r%s" % ("ok" if same else "DIFF", sent, got, figure))
        if not same:
            print("     %-10s host %r" % ("", want))
    if can:
        can.sort()
        print("CAN, last byte to reply queued, under -icount: min %d, median %d, max %d "
              "instructions over %d lines" % (can[0], can[len(can) // 2], can[-1], len(can)))
    print("%d passed, %d failed" % (len(chip) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
