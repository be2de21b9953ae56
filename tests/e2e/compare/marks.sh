#!/bin/sh
# Combining marks: over the character before them (two on one), over a wide character, over the
# last column's character before the wrap, and none in the first column.
printf 'cafe\314\201 e\314\201\314\243 \344\270\255\314\201 o\314\210!\n'
printf '\314\201first column\n'
printf '\033[79Gxz\314\202\n'
printf 'ab\033[6GQ\033[3G\314\201\n'
echo ready
exec cat
