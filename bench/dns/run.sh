#!/usr/bin/env bash
# 1000 forward lookups through ResolveHost against a loopback NSD, median and mean per lookup,
# and dig -f with the same 1000 queries in one process for comparison.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${HALYARD_BUILD_DIR:-$here/build/bench}
HALYARD_SOURCE_DIR="$here" "$build/bench/dns/bench_dns" 1000
