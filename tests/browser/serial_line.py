"""Sends one line on a qvsim serial port and prints the first reply line.
Usage: serial_line.py PORT_LINK LINE. Waits for a USB port to appear, and
skips the welcome text a USB open brings."""
import os
import sys
import time

import serial

link, line = sys.argv[1], sys.argv[2]
deadline = time.monotonic() + 30
while not os.path.exists(link):
    if time.monotonic() > deadline:
        sys.exit("no port at " + link)
    time.sleep(0.05)
with serial.Serial(link, timeout=20) as s:
    time.sleep(0.5)
    s.reset_input_buffer()
    s.write(line.encode() + b"\r\n")
    reply = s.readline()
    while reply in (b"Velkorn Quorvane\r\n", b"Hello, pleased to meet you.\r\n"):
        reply = s.readline()
    sys.stdout.write(reply.decode(errors="replace"))
