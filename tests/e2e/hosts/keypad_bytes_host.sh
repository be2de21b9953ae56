#!/bin/sh
# Test host program: asks for the keypad's application sequences (DECKPAM), then prints the bytes
# of each read as key_bytes_host.py does.
printf '\033='
exec /usr/bin/python3 "$(dirname "$0")/key_bytes_host.py"
