#!/usr/bin/env bash
# Forward lookups through ResolveHost against a loopback NSD, beside dig -f asking the same
# queries; per-query medians over alternating rounds.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${HALYARD_BUILD_DIR:-$here/build/bench}
HALYARD_SOURCE_DIR="$here" "$build/bench/dns/bench_dns" 250 5
