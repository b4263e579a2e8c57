"""One qvsim process: started, told what to do through its control socket,
stopped cleanly."""
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
from collections import namedtuple
from pathlib import Path

MODELS = ("qV-7160", "qV-530", "qV-520", "qV-530-Ivory")


class ControlError(Exception):
    """The control socket refused a request; the message is its own."""


class QvsimError(Exception):
    """qvsim could not be found, did not start, or did not stop cleanly."""


Display = namedtuple("Display", "width height rows png")
Display.__doc__ = """The pod's glass: `rows` top to bottom, each a hex string of
width / 8 bytes, most significant bit the leftmost pixel, 1 dark; `png` the
path of the picture written, or None."""


def find_qvsim(name="qvsim"):
    """The qvsim binary: $QVSIM (for `name` "qvsim"), else the dev build of
    the repository around the working directory or around this package."""
    if name == "qvsim" and os.environ.get("QVSIM"):
        return Path(os.environ["QVSIM"])
    if name == "qvsim-eeprom" and os.environ.get("QVSIM_EEPROM"):
        return Path(os.environ["QVSIM_EEPROM"])
    starts = [Path.cwd(), Path(__file__).resolve().parent]
    if os.environ.get("QVSIM"):
        starts.insert(0, Path(os.environ["QVSIM"]).resolve().parent)
        beside = Path(os.environ["QVSIM"]).resolve().parent / name
        if beside.exists():
            return beside
    for start in starts:
        for d in [start, *start.parents]:
            candidate = d / "build" / "dev" / "sim" / "qvsim" / name
            if candidate.exists():
                return candidate
    raise QvsimError("cannot find %s: set QVSIM to the qvsim binary (build/dev/sim/qvsim/qvsim)" % name)


class Instrument:
    """qvsim as a context manager:

        with qvsim.Instrument(model="qV-530", speed="max") as inst:
            port = inst.port("cdc-a")
            port.write(b"CAN\\r")
            inst.run_for(50_000_000)
            assert port.read(port.in_waiting) == ...

    `state` is the state directory (a fresh temporary one by default, removed
    at the end); `external` a link name or a list of them; `panel`
    "HOST:PORT"; `paused` starts paused at `ready` (the same virtual instant
    on every run, so whole sessions repeat byte for byte); `args` further
    command-line options."""

    def __init__(self, model=None, device=None, state=None, speed=None, external=None,
                 panel=None, transcript=None, paused=False, binary=None, args=(),
                 ready_timeout=120):
        self.binary = Path(binary) if binary else find_qvsim()
        self._own_state = state is None
        self.state = Path(state) if state else Path(tempfile.mkdtemp(prefix="qvsim-")) / "state"
        command = [str(self.binary), "--state", str(self.state)]
        if model:
            command += ["--model", model]
        if device:
            command += ["--device", device]
        if speed is not None:
            command += ["--speed", str(speed)]
        if external:
            command += ["--external", external if isinstance(external, str) else ",".join(external)]
        if panel:
            command += ["--panel", panel]
        if transcript:
            command += ["--transcript", str(transcript)]
        if paused:
            command += ["--paused"]
        self.command = command + list(args)
        self.ready_timeout = ready_timeout
        self.table = []
        self.proc = None
        self.exit_status = None
        self._control = None
        self._control_file = None
        self._ports = []

    # ------------------------------------------------------------ life

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, kind, value, tb):
        try:
            self.stop()
        except QvsimError:
            if kind is None:
                raise
        return False

    def start(self):
        self.proc = subprocess.Popen(self.command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        deadline = time.monotonic() + self.ready_timeout
        while time.monotonic() < deadline:
            line = self.proc.stdout.readline()
            if not line:
                status = self.proc.wait()
                raise QvsimError("qvsim ended before ready (exit status %d): %s"
                                 % (status, self.proc.stderr.read().strip()))
            if line.strip() == "ready":
                return self
            self.table.append(line.rstrip("\n"))
        self.proc.kill()
        self.proc.wait()
        raise QvsimError("no 'ready' from qvsim within %s s" % self.ready_timeout)

    def stop(self, timeout=60):
        """Closes the ports opened here and stops qvsim as SIGTERM does (its
        stored data are written first); raises QvsimError unless it exits
        with status 0."""
        for p in self._ports:
            p.close()
        self._ports = []
        if self._control is not None:
            self._control_file.close()
            self._control.close()
            self._control = None
        if self.proc is None:
            return self.exit_status
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            self.exit_status = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise QvsimError("qvsim did not stop within %s s" % timeout)
        finally:
            err = self.proc.stderr.read()
            self.proc.stdout.close()
            self.proc.stderr.close()
            self.proc = None
            if self._own_state:
                shutil.rmtree(self.state.parent, ignore_errors=True)
        if self.exit_status != 0:
            raise QvsimError("qvsim exited with status %d: %s" % (self.exit_status, err.strip()))
        return self.exit_status

    # ------------------------------------------------------------ ports

    def port_path(self, name):
        return self.state / name

    def port(self, name, timeout=1.0, wait=30, **serial_options):
        """An open pyserial port on `name` ("cdc-a", "v24", "pod", ...),
        closed when the instrument stops. A USB port is waited for (up to
        `wait` s of wall time) until the host has enumerated the device."""
        import serial

        def attached():
            for p in self.status()["ports"]:
                if p["name"] == name:
                    return p["attached"]
            raise ControlError("no port %r (ports: %s)" % (
                name, ", ".join(p["name"] for p in self.status()["ports"])))

        deadline = time.monotonic() + wait
        while not attached():
            if time.monotonic() > deadline:
                raise QvsimError("port %s did not appear within %s s" % (name, wait))
            if self.status()["pacing"] == "paused":
                self.run_for(1_000_000)
            else:
                time.sleep(0.01)
        s = serial.Serial(str(self.port_path(name)), timeout=timeout, **serial_options)
        self._ports.append(s)
        return s

    @staticmethod
    def drain(port, quiet=0.05):
        """Everything the port has to give now: reads until nothing has come
        for `quiet` seconds of wall time. While virtual time is paused the
        instrument sends nothing new, so this is all it sent; the wait only
        covers the terminal handing over bytes qvsim has already written."""
        old = port.timeout
        port.timeout = quiet
        try:
            data = b""
            while True:
                chunk = port.read(4096)
                if not chunk:
                    return data
                data += chunk
        finally:
            port.timeout = old

    def exchange(self, port, data, ns):
        """Writes `data`, runs `ns` virtual nanoseconds, returns the answer."""
        port.write(data)
        self.run_for(ns)
        return self.drain(port)

    # ------------------------------------------------------------ control

    def control(self, cmd, **args):
        """Sends one request; returns its result or raises ControlError."""
        if self._control is None:
            self._control = socket.socket(socket.AF_UNIX)
            self._control.connect(str(self.state / "control.sock"))
            self._control_file = self._control.makefile("rb")
        request = {"cmd": cmd}
        request.update(args)
        self._control.sendall((json.dumps(request) + "\n").encode())
        line = self._control_file.readline()
        if not line:
            raise QvsimError("the control socket closed without an answer")
        answer = json.loads(line)
        if not answer.get("ok"):
            raise ControlError(answer.get("error", "request refused"))
        return answer.get("result")

    def _request(self, cmd, **args):
        return self.control(cmd, **{k: v for k, v in args.items() if v is not None})

    def help(self):
        return self.control("help")

    def status(self):
        return self.control("status")

    def outputs(self):
        return self.control("outputs")

    def inject(self, **inputs):
        """E.g. inject(supply_fault="ttl", fault=True), inject(module="A",
        temperature="led", celsius=48)."""
        return self.control("inject", **inputs)

    def key(self, key, action=None, ms=None):
        """Presses a pod key by number or name; "tap" (the default) answers
        after the release."""
        return self._request("key", key=key, action=action, ms=ms)

    def display(self, png=None):
        """The pod's glass; with `png` (a plain file name ending in .png)
        also written into the state directory, whose path is returned."""
        r = self._request("display", png=png)
        return Display(r["width"], r["height"], r["rows"], self.state / png if png else None)

    def power_cycle(self):
        return self.control("power_cycle")

    def speed(self, factor=None):
        """Reads the speed, or sets it: a number or "max"."""
        return self._request("speed", factor=factor)["speed"]

    def syslog(self):
        return self.control("syslog")["text"]

    def pause(self):
        return self.control("pause")

    def resume(self):
        return self.control("resume")

    def run_for(self, ns):
        """Advances exactly `ns` virtual nanoseconds, then stays paused."""
        return self.control("run_for", ns=int(ns))

    def run_ms(self, ms):
        return self.run_for(int(round(ms * 1_000_000)))

    def time_ns(self):
        return self.status()["time_ns"]

    def link(self, link, state=None, drop_rate=None, corrupt_rate=None, seed=None,
             break_ms=None):
        """Faults on a link: "chan-a".."chan-d", "pod", "v24" or "usb"."""
        return self._request("link", link=link, state=state, drop_rate=drop_rate,
                             corrupt_rate=corrupt_rate, seed=seed, break_ms=break_ms)

    def unplug(self, link):
        return self.link(link, state="unplugged")

    def plug(self, link):
        return self.link(link, state="plugged")

    def quit(self):
        return self.control("quit")
