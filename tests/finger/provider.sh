#!/bin/sh
# The FINGER host's reply for tests: in.fingerd runs this (as user nobody) with the query's words
# as arguments and sends what it prints byte for byte.
case "$1" in
  "")
    printf 'Login     Name            Tty   Idle  Login Time\n'
    printf 'alice     Alice Liddell   pts/1    3  Jan  2 10:00\n'
    printf 'bob       Bob Builder     pts/2       Jan  2 11:30\n' ;;
  alice)
    printf 'Login: alice          \t\t\tName: Alice Liddell\n'
    printf 'Directory: /home/alice               \tShell: /bin/sh\n'
    printf 'No mail.\n'
    printf 'No Plan.\n' ;;
  crlf)
    printf 'Login: crlf\r\nName: Carriage Return\r\n' ;;
  slow)
    sleep 5
    printf 'Login: slow\n' ;;
  drip)
    i=1
    while [ "$i" -le 240 ]; do  # a minute: longer than a slow test takes to press ESC
      printf 'drip line %s\n' "$i"
      sleep 0.25
      i=$((i + 1))
    done ;;
  *)
    printf 'finger: %s: no such user.\n' "$1" ;;
esac
