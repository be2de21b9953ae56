#!/bin/sh
# Host program for the TELNET host tests: shows the terminal type the host set from our answer.
echo "TERM=$TERM"
# Give the host a moment to pass the line on before the session ends.
sleep 0.3
