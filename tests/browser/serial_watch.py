"""Holds a qvsim serial port open, asks the controller for live status
reports, prints "ready" and then the first reply line that matches a pattern.
Usage: serial_watch.py PORT_LINK REGEX. Skips the welcome a USB open brings."""
import re
import sys

import serial

from port_link import wait_for_link

link, pattern = sys.argv[1], re.compile(sys.argv[2].encode())
wait_for_link(link)
with serial.Serial(link, timeout=60) as s:
    s.write(b"XLIVE=YES\r")
    while (line := s.readline()) != b"XLIVE=YES\r\n":
        if not line:
            sys.exit("no answer to XLIVE=YES")
    print("ready", flush=True)
    while line := s.readline():
        if pattern.fullmatch(line.rstrip(b"\r\n")):
            sys.stdout.write(line.decode(errors="replace"))
            sys.exit(0)
    sys.exit("no line matching " + sys.argv[2])
