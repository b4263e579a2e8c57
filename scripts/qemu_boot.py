"""Boots controller7k in the emulated netduino2 and on the host, sends both
the same host lines on the V24 port and compares the answers byte for byte.

Usage: qemu_boot.py FIRMWARE_ELF QVSIM [--icount]
Exits 0 when every answer matches, 1 otherwise, 2 when either side does not
start. Each step is bounded in time.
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
            cmd[1:1] = ["-icount", "shift=0"]
        self.proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + BOOT_S
        while not os.path.exists(self.sock_path):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("qemu did not start: %r" % self.proc.stdout.read())
            time.sleep(0.05)
        self.sock = socket.socket(socket.AF_UNIX)
        self.sock.connect(self.sock_path)
        self.sock.setblocking(False)

    def read_some(self):
        ready, _, _ = select.select([self.sock], [], [], 0.05)
        return self.sock.recv(4096) if ready else b""

    def send(self, data):
        self.sock.sendall(data)

    def close(self):
        self.sock.close()
        self.proc.kill()
        self.proc.wait()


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


def converse(side):
    time.sleep(0.5)  # both sides past their start
    greeting = read_answer(side.read_some)
    answers = [greeting]
    for line in LINES:
        side.send(line + b"\r")
        answers.append(read_answer(side.read_some))
    return answers


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    elf, qvsim = sys.argv[1], sys.argv[2]
    icount = "--icount" in sys.argv[3:]
    with tempfile.TemporaryDirectory(prefix="qemu-boot-") as work:
        try:
            qemu = Qemu(elf, work, icount)
        except RuntimeError as e:
            print("qemu-boot: %s" % e)
            return 2
        try:
            chip = converse(qemu)
        finally:
            qemu.close()
        try:
            host = Host(qvsim, work)
        except RuntimeError as e:
            print("qemu-boot: %s" % e)
            return 2
        try:
            reference = converse(host)
        finally:
            host.close()
    failures = 0
    for sent, got, want in zip([b"(start)"] + LINES, chip, reference):
        same = got == want
        failures += not same
        print("%-4s %-10r qemu %r" % ("ok" if same else "DIFF", sent, got))
        if not same:
            print("     %-10s host %r" % ("", want))
    print("%d passed, %d failed" % (len(chip) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
