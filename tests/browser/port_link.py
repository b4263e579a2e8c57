"""Waits for a qvsim port's link in its state directory (a USB port's link
appears once the device is up)."""
import os
import sys
import time


def wait_for_link(link, timeout=30):
    deadline = time.monotonic() + timeout
    while not os.path.exists(link):
        if time.monotonic() > deadline:
            sys.exit("no port at " + link)
        time.sleep(0.05)
