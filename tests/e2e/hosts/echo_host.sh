#!/bin/sh
# Test host program: greets, then answers each line it reads.
echo "hello from host TERM=$TERM"
while IFS= read -r line; do
  [ "$line" = "bye" ] && { echo "host says bye"; exit 0; }
  echo "got: $line"
done
