"""qvsim as a child process for the end-to-end tests: start it, wait for
'ready', talk to its control socket, stop it."""
import json
import signal
import socket
import subprocess
import time


def wait_for(predicate, what, timeout=30, pause=0.01):
    """Returns the first true value of predicate(), polling until timeout."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(pause)
    raise AssertionError("timed out waiting for " + what)


def free_tcp_base(first=20000, last=60000):
    """The first of three consecutive free TCP ports on loopback."""
    for base in range(first, last, 3):
        socks = []
        try:
            for p in range(base, base + 3):
                s = socket.socket()
                s.bind(("127.0.0.1", p))
                socks.append(s)
            return base
        except OSError:
            pass
        finally:
            for s in socks:
                s.close()
    raise RuntimeError("no free TCP ports")


class QvsimProcess:
    def __init__(self, binary, state, *args, ready_timeout=60):
        self.state = state
        self.proc = subprocess.Popen([binary, "--state", str(state), *args], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.table = []  # the lines printed before 'ready'
        deadline = time.monotonic() + ready_timeout
        while time.monotonic() < deadline:
            line = self.proc.stdout.readline()
            assert line, "qvsim ended before ready: " + self.proc.stderr.read()
            if line.strip() == "ready":
                return
            self.table.append(line.rstrip("\n"))
        raise AssertionError("no 'ready' from qvsim")

    def control_line(self, line):
        """Sends one raw line on the control socket; returns the decoded answer."""
        with socket.socket(socket.AF_UNIX) as c:
            c.settimeout(30)
            c.connect(str(self.state / "control.sock"))
            c.sendall(line)
            buf = b""
            while not buf.endswith(b"\n"):
                chunk = c.recv(65536)
                assert chunk, "control socket closed without an answer"
                buf += chunk
        return json.loads(buf)

    def control(self, request):
        return self.control_line((json.dumps(request) + "\n").encode())

    def stop(self, timeout=30):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        return self.proc.wait(timeout=timeout)
