"""Sends one line on a qvsim serial port and prints the first reply line.
Usage: serial_line.py PORT_LINK LINE. Waits for a USB port to appear, and
skips the welcome text a USB open brings."""
import sys
import time

import serial

from port_link import wait_for_link

link, line = sys.argv[1], sys.argv[2]
wait_for_link(link)
with serial.Serial(link, timeout=20) as s:
    time.sleep(0.5)
    s.reset_input_buffer()
    s.write(line.encode() + b"\r\n")
    reply = s.readline()
    while reply in (b"Velkorn Quorvane\r\n", b"Hello, pleased to meet you.\r\n"):
        reply = s.readline()
    sys.stdout.write(reply.decode(errors="replace"))
