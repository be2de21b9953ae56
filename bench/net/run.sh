#!/usr/bin/env bash
# Prints the network layer's two figures: idle loop processor time and Tcp_Get throughput.
set -euo pipefail
build=${HALYARD_BUILD_DIR:?set HALYARD_BUILD_DIR to a release build}
"$build/bench/net/bench_net_idle" 10
"$build/bench/net/bench_net_throughput" 100 3
