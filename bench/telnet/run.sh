#!/usr/bin/env bash
# telnet in a tmux pane: throughput against the raw stream, idle processor time, peak memory.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
export HALYARD_BUILD_DIR=${HALYARD_BUILD_DIR:-$here/build/bench}
/usr/bin/python3 "$here/bench/telnet/bench_telnet.py"
