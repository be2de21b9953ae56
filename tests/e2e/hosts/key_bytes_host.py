#!/usr/bin/python3
"""Test host program: the terminal in raw mode, each read's bytes printed as hex; q ends it."""
import os
import sys
import termios
import tty

saved = termios.tcgetattr(0)
tty.setraw(0)
try:
    os.write(1, b"keys ready\r\n")
    while True:
        data = os.read(0, 64)
        if not data or data == b"q":
            break
        os.write(1, ("bytes=" + data.hex() + "\r\n").encode())
finally:
    termios.tcsetattr(0, termios.TCSADRAIN, saved)
