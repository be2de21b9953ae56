#!/bin/bash
# Test host program: asks for a password without echo, then reports its length.
printf 'Password: '
IFS= read -rs secret
printf '\r\nlength=%d\r\n' "${#secret}"
read -r _
