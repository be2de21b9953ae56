#!/usr/bin/env bash
# The session loop: paste speed and idle wake-ups of telnet in a tmux pane (bench_session.py).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
/usr/bin/python3 "$here/bench_session.py"
