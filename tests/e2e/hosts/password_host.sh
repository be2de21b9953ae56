#!/bin/bash
# Test host program: asks for a password without echo, then reports its length. The terminal's
# echo is off before the prompt is shown, so a key typed once the prompt is seen is not echoed.
stty -echo
printf 'Password: '
IFS= read -rs secret
printf '\r\nlength=%d\r\n' "${#secret}"
read -r _
