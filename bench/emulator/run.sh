#!/usr/bin/env bash
# Emulator throughput against libvterm and libtsm, and instructions per byte under callgrind.
# Workloads are generated from bench/data (generator and recordings) into a temporary folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${HALYARD_BUILD_DIR:-$here/build/bench}
bench="$build/bench/emulator/emulator_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/bench/data/gen_workloads.py" --out "$work" --check >/dev/null
files=("$work"/a_plain.txt "$work"/b_colour.txt "$work"/c_fullscreen_real.vt
       "$work"/c_fullscreen_synth.vt "$work"/d_cursor_worst.vt "$work"/e_avatar.avt)
"$bench" --rounds "${ROUNDS:-5}" "${files[@]}"
echo
echo "instructions per byte (callgrind, one pass of our feed):"
for f in "${files[@]}"; do
  out="$work/callgrind.out"
  valgrind --tool=callgrind --toggle-collect=feed_ours --callgrind-out-file="$out" \
    "$bench" --only ours "$f" >/dev/null 2>&1
  ir=$(grep -E '^(summary|totals):' "$out" | head -1 | awk '{print $2}')
  bytes=$(stat -c %s "$f")
  awk -v ir="$ir" -v b="$bytes" -v n="$(basename "$f")" 'BEGIN { printf "%-24s %8.1f\n", n, ir / b }'
done
