#!/usr/bin/env bash
# The fault soak: BURNS burns (or SECONDS, whichever ends first) onto simulated
# recorders with injected faults, each checked against what the component
# promises (bench/soak/trial.h). Where the machine allows a private mount (a
# user and mount namespace of our own), a small tmpfs holds the discs of the
# full-disk faults; elsewhere those are left out and the summary says so.
#
# usage: bench/burn_soak.sh [BURNS] [SECONDS] [SEED]     (defaults 2000, 600, 13)
#   SOAK=path/to/burn_soak   (default build/bench/burn_soak)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
burns=${1:-2000}
seconds=${2:-600}
seed=${3:-13}
soak=${SOAK:-$root/build/bench/burn_soak}
[ -x "$soak" ] || { echo "missing: $soak (scripts/setup.sh builds it)" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-soak.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/small"
args=(--burns "$burns" --seconds "$seconds" --seed "$seed" --work "$work/trials")

# 32 MB: room for the largest track a trial burns, and full long before an 80-minute disc is.
mount_and_run='mount -t tmpfs -o size=32m,mode=0700 velmora-soak "$1" && shift && exec "$@"'
if unshare --user --map-root-user --mount true 2>/dev/null; then
  unshare --user --map-root-user --mount --propagation private \
    sh -c "$mount_and_run" sh "$work/small" "$soak" "${args[@]}" --small-fs "$work/small"
else
  "$soak" "${args[@]}"
fi
