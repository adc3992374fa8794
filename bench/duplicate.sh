#!/usr/bin/env bash
# One file list onto 4 simulated CD-Rs paced at SPEED in real time: in one run
# (each file read once for all four), against one drive alone, and against four
# separate `velmora burn` processes (each recorder behind the SG_IO shim, each
# process reading every file). The page cache is dropped before each (as root),
# and LOADS busy loops run beside every burn.
#
# usage: bench/duplicate.sh [SPEED] [MB]      (defaults 52 and 200: about 30 s of writing at 52x)
#   LOADS=N        busy loops beside the burns (default 4; the full check uses one per core)
#   BENCH_DIR=dir  where files and discs go (default: a new folder under /var/tmp, removed at the end)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
speed=${1:-52}
mb=${2:-200}
bench=$root/build/bench/duplicate_realtime
velmora=$root/build/cli/velmora
for program in "$bench" "$velmora"; do [ -x "$program" ] || { echo "missing: $program (build first)" >&2; exit 2; }; done
if [ -n "${BENCH_DIR:-}" ]; then work=$BENCH_DIR; keep=1; mkdir -p "$work"; else
  work=$(mktemp -d /var/tmp/velmora-dupbench.XXXXXX); keep=0; fi
loads=()
cleanup() { [ ${#loads[@]} -eq 0 ] || kill "${loads[@]}" 2>/dev/null; [ "$keep" = 1 ] || rm -rf "$work"; }
trap cleanup EXIT

# MB of seeded random data in files of about 5 MB.
python3 - "$work/files" "$mb" <<'PY'
import os, random, sys
base, mb = sys.argv[1], int(sys.argv[2])
os.makedirs(base, exist_ok=True)
rng = random.Random(11)
for i in range(max(1, mb // 5)):
    path = os.path.join(base, f"track {i:03d}.mp3")
    if not os.path.exists(path):
        with open(path, "wb") as f:
            f.write(rng.randbytes(5_000_000))
PY
mapfile -d '' files < <(find "$work/files" -type f -print0 | sort -z)
drop() { sync; echo 3 >/proc/sys/vm/drop_caches 2>/dev/null || echo "(cannot drop the page cache: files may be read from memory)" >&2; }
for _ in $(seq "${LOADS:-4}"); do (while :; do :; done) & loads+=($!); done
factor=$(python3 -c "print($speed * 176.4 / 8467)")   # the recorder's 48x top speed times this: SPEED

echo "== one drive alone, ${#files[@]} files, ${mb} MB at ${speed}x, ${LOADS:-4} busy loops"
drop; "$bench" "$work" "$speed" 1 "${files[@]}"
echo "== four drives in one run"
drop; "$bench" "$work" "$speed" 4 "${files[@]}"
echo "== four separate velmora burn processes"
drop
start=$(date +%s.%N)
pids=()
for i in 0 1 2 3; do
  disc=$work/separate$i.disc
  rm -f "$disc" "$disc.json" "$disc.lock"
  "$velmora" sim new "$disc" >/dev/null
  "$velmora" sim run "$disc" --speed-factor "$factor" -- "$velmora" burn -d /dev/sr0 --no-eject "${files[@]}" \
    >"$work/separate$i.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
end=$(date +%s.%N)
grep -h "^burnt" "$work"/separate?.log || true
python3 -c "print('wall %.1f s for 4 separate processes' % ($end - $start))"
exit $status
