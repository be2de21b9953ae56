#!/bin/sh
# Test host program: sends one line in printer controller mode, then leaves.
printf 'before\r\n\033[5icaptured line\r\n\033[4iafter\r\n'
sleep 0.3
