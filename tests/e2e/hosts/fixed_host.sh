#!/bin/sh
# Test host program: prints fixed bytes (all printable ranges and a few controls), then leaves.
printf 'fixed-start\r\n'
printf 'ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\t|\b\r\n'
printf 'fixed-end\r\n'
sleep 0.3
