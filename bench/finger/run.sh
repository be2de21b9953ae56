#!/usr/bin/env bash
# Processor use of finger while it waits on a slow host: in.fingerd behind socat on loopback
# with a provider that waits 5 s before it answers. Prints finger's user+system time over its
# wall time as a percentage of one core (target: under 1 %).
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${HALYARD_BUILD_DIR:-$here/build/dev}
finger=$build/app/finger/finger
[ -x "$finger" ] || { echo "finger: $finger not built" >&2; exit 1; }

dir=$(mktemp -d /tmp/halyard_finger_bench_XXXXXX)
chmod 755 "$dir"  # in.fingerd runs the provider as user nobody
install -m 755 "$here/tests/finger/provider.sh" "$dir/provider"
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

setsid /usr/bin/socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" \
  "EXEC:/usr/sbin/in.fingerd -t 10 -p $dir/provider,nofork,stderr" </dev/null >/dev/null 2>&1 &
socat_pid=$!
cleanup() { kill -TERM -- "-$socat_pid" 2>/dev/null || true; wait "$socat_pid" 2>/dev/null || true; rm -rf "$dir"; }
trap cleanup EXIT
hexport=$(printf '%04X' "$port")
for _ in $(seq 100); do
  grep -q "0100007F:$hexport 00000000:0000 0A" /proc/net/tcp && break
  sleep 0.05
done

TIMEFORMAT='%U %S %R'
times=$( { time HALYARD_ADDRESS=127.0.0.1 HALYARD_FINGER_PORT=$port "$finger" slow@127.0.0.1 >"$dir/out" 2>&1; } 2>&1 )
grep -q 'Login: slow' "$dir/out" || { echo "finger: no reply from the slow host" >&2; cat "$dir/out" >&2; exit 1; }
read -r user sys wall <<<"$times"
awk -v u="$user" -v s="$sys" -v w="$wall" 'BEGIN {
  printf "finger waiting on a slow host (5 s): wall %.2f s, user %.3f s, system %.3f s, processor %.2f %% of one core (target < 1 %%)\n", w, u, s, 100 * (u + s) / w }'
