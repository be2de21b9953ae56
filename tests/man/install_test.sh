#!/usr/bin/env bash
# Usage: install_test.sh CMAKE BUILD_DIR MAN_SOURCE_DIR
# Installs the build into a temporary prefix and checks that the programs run from there, that
# man finds the installed pages, and that the pages lint clean: no message from mandoc at any
# level, no warning from groff under man -l. The lint runs beside the installed pages with their
# folder as the manual path, so the pages they refer to are found there.
set -uo pipefail
cmake=$1 build=$2 pages=$3
fail=0
problem() { echo "FAIL: $*"; fail=1; }

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null || problem "cmake --install failed"
for program in telnet finger; do
  [ -x "$prefix/bin/$program" ] || problem "bin/$program not installed"
  [ -f "$prefix/share/man/man1/$program.1" ] || problem "share/man/man1/$program.1 not installed"
  found=$(man --manpath="$prefix/share/man" -w "$program" 2>/dev/null)
  [ "$found" = "$prefix/share/man/man1/$program.1" ] || problem "man -w $program gives '$found'"
done
# The installed finger runs: without an argument it prints its usage line and ends with 3.
out=$(cd "$prefix" && "$prefix/bin/finger" </dev/null 2>&1); code=$?
[ "$code" -eq 3 ] || problem "installed finger without argument: exit $code"
grep -q 'FINGER userid@server' <<<"$out" || problem "installed finger prints no usage line: $out"

for page in telnet.1 finger.1; do
  [ -f "$pages/$page" ] || problem "$page missing in the source"
  cmp -s "$pages/$page" "$prefix/share/man/man1/$page" || problem "installed $page differs from the source"
  out=$(cd "$prefix/share/man/man1" && MANPATH="$prefix/share/man" mandoc -T lint "$page" 2>&1)
  code=$?
  # A machine whose own pages of these names are missing from its mandoc.db gets a notice about
  # that database while the cross-references are looked up: it is about the machine, not a page.
  out=$(grep -v 'outdated mandoc.db lacks' <<<"$out")
  [ "$code" -eq 0 ] && [ -z "$out" ] || problem "mandoc -T lint $page: $out"
  out=$(cd "$prefix/share/man/man1" && MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$out" ] || problem "man -l $page: $out"
done

[ "$fail" -eq 0 ] && echo "man pages and install: ok"
exit "$fail"
