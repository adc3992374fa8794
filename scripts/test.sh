#!/usr/bin/env bash
# Builds and runs the whole test suite twice: a normal build, then one with
# AddressSanitizer and UndefinedBehaviorSanitizer; then the concurrency tests
# (burns on their job threads, side by side) under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh" "$root/build"
ctest --test-dir "$root/build" --output-on-failure -j "$(nproc)"
"$root/scripts/setup.sh" "$root/build-asan" -DVELMORA_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$(nproc)"
# The concurrency tests under ThreadSanitizer: only their two programs are built. They run
# (the build lists their tests too) without address-space randomisation: ThreadSanitizer's
# fixed memory layout clashes with the wide randomisation of some kernels.
norandom=(setarch "$(uname -m)" -R)
cmake -S "$root" -B "$root/build-tsan" -DVELMORA_TSAN=ON >/dev/null
"${norandom[@]}" cmake --build "$root/build-tsan" -j "$(nproc)" --target control_concurrency_tests control_tests control_duplicate_tests
for program in control_concurrency_tests control_tests; do
  (cd "$root/build-tsan/tests/control" && TSAN_OPTIONS=halt_on_error=1 "${norandom[@]}" "./$program" --gtest_brief=1)
done
# Without the one whose appendable disc a peer writes through the (here instrumented) SG_IO shim.
(cd "$root/build-tsan/tests/control" && TSAN_OPTIONS=halt_on_error=1 "${norandom[@]}" ./control_duplicate_tests \
  --gtest_brief=1 --gtest_filter='-*ThreeDiscsReadBack*')
