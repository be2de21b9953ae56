#!/bin/sh
# The renditions script's rows drawn over longer rows of text: the screen clear and the new rows
# come in one write, so the client draws them as an update of the old rows, not on a cleared screen.
i=0
while [ $i -lt 8 ]; do
    printf '%079d\n' 0
    i=$((i + 1))
done
sleep 1
out=$(printf '\033[H\033[J'; sed '/^echo ready/,$d' renditions.sh | sh; echo ready)
printf '%s\n' "$out"
exec cat
