#!/usr/bin/env bash
# Runs a Windows test program under Wine in the tests' prefix; it passes when its
# last line of output is "ok" (a program Wine cannot run may print nothing and exit 0).
# What Wine itself prints on the error stream is shown but is not the program's verdict.
# Usage: ok_test.sh PREFIX PROGRAM [ARGS...]
set -euo pipefail
prefix=$(realpath -m "$1") program=$(realpath "$2")
shift 2
. "$(dirname "$0")/../../scripts/wine-prefix.sh"
wine_prefix "$prefix"
trap wine_stop EXIT
errors=$(mktemp)
out=$(wine "$program" "$@" 2>"$errors" | tr -d '\r') || {
  echo "FAIL: $(basename "$program"): exit $?: $out" >&2; tr -d '\r' <"$errors" >&2; rm -f "$errors"; exit 1; }
echo "$out"
tr -d '\r' <"$errors" >&2
rm -f "$errors"
[ "$(tail -n 1 <<<"$out")" = ok ] || { echo "FAIL: $(basename "$program") did not end in ok" >&2; exit 1; }
