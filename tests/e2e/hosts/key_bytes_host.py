#!/usr/bin/python3
"""Test host program: the terminal in raw mode, each read's bytes printed as hex with the read's
number (bytes[1]=...); q ends it."""
import os
import sys
import termios
import tty

saved = termios.tcgetattr(0)
tty.setraw(0)
try:
    os.write(1, b"keys ready\r\n")
    reads = 0
    while True:
        data = os.read(0, 64)
        if not data or data == b"q":
            break
        reads += 1
        os.write(1, ("bytes[%d]=%s\r\n" % (reads, data.hex())).encode())
finally:
    termios.tcsetattr(0, termios.TCSADRAIN, saved)
