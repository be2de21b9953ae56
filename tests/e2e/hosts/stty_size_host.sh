#!/bin/bash
# Test host program: prints the window size the pseudo-terminal holds, at start, on every
# window-size change and for every line read; ends on "bye".
trap 'echo "size=$(stty size)"' WINCH
echo "size=$(stty size)"
while :; do
  if IFS= read -r line; then
    [ "$line" = "bye" ] && exit 0
    echo "size=$(stty size)"
  elif [ $? -le 128 ]; then
    exit 0  # end of input; above 128 a trap interrupted the read
  fi
done
