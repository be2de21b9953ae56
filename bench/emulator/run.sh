#!/usr/bin/env bash
# The per-block path against libvterm and libtsm, and instructions per byte under callgrind:
# the real path (what the session loop does per block), the emulator alone, the trace dump.
# The comparison and the instruction counts run twice: in the default ANSI emulation with CP437,
# and in VT102 with UTF-8 (there without the trace dump's own column, the same in both).
# Workloads are generated from bench/data (generator and recordings) into a temporary folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${HALYARD_BUILD_DIR:-$here/build/bench}
bench="$build/bench/emulator/emulator_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$here/bench/data/gen_workloads.py" --out "$work" --check >/dev/null
files=("$work"/a_plain.txt "$work"/b_colour.txt "$work"/c_fullscreen_real.vt
       "$work"/c_fullscreen_synth.vt "$work"/d_cursor_worst.vt "$work"/e_avatar.avt)
status=0
echo "ANSI emulation, CP437 (the default):"
"$bench" --rounds "${ROUNDS:-5}" "${files[@]}" || status=$?
echo
echo "VT102 emulation, UTF-8:"
"$bench" --rounds "${ROUNDS:-5}" --emulation vt102 --charset utf8 "${files[@]}" || status=$?
echo
ir_per_byte() {  # file, --only value, function to collect, extra options of the bench...
  local file=$1 only=$2 collect=$3
  shift 3
  local out="$work/callgrind.out"
  TMPDIR="$work" valgrind --tool=callgrind --toggle-collect="$collect" --callgrind-out-file="$out" \
    "$bench" --only "$only" "$@" "$file" >/dev/null 2>&1
  local ir
  ir=$(grep -E '^(summary|totals):' "$out" | head -1 | awk '{print $2}')
  awk -v ir="$ir" -v b="$(stat -c %s "$file")" 'BEGIN { printf "%8.1f", ir / b }'
}
echo "instructions per byte (callgrind, one pass, ANSI emulation, CP437):"
printf '%-24s %8s %8s %8s\n' workload real emulator dump
for f in "${files[@]}"; do
  printf '%-24s %s %s %s\n' "$(basename "$f")" "$(ir_per_byte "$f" real real_path)" \
    "$(ir_per_byte "$f" emulator emulator_alone)" "$(ir_per_byte "$f" real '*TraceFile::Dump*')"
done
echo
echo "instructions per byte (callgrind, one pass, VT102 emulation, UTF-8):"
printf '%-24s %8s %8s\n' workload real emulator
vt=(--emulation vt102 --charset utf8)
for f in "${files[@]}"; do
  printf '%-24s %s %s\n' "$(basename "$f")" "$(ir_per_byte "$f" real real_path "${vt[@]}")" \
    "$(ir_per_byte "$f" emulator emulator_alone "${vt[@]}")"
done
exit "$status"
