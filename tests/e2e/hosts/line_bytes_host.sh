#!/bin/sh
# Test host program: reads lines on the cooked terminal and prints each line's bytes in hex.
echo "lines ready"
while IFS= read -r line; do
  [ "$line" = "bye" ] && exit 0
  printf 'hex:%s\n' "$(printf '%s' "$line" | od -An -tx1 | tr -d ' \n')"
done
