#!/usr/bin/env bash
# Guest side of the sticks job: shows what the kernel found, then runs every
# test program of the build's vm-tests/ folder (VM_TESTS, a pattern, picks
# some). Fails when any of them fails or none is there.
set -uo pipefail
echo "== lsusb -t"
lsusb -t
echo "== lsblk"
lsblk -o NAME,SIZE,RM,VENDOR,MODEL,SERIAL,TRAN
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1
passed=0 failed=0
for t in "$VM_BUILD"/vm-tests/${VM_TESTS:-*}; do
  [ -x "$t" ] || continue
  echo "== $(basename "$t")"
  if "$t" --gtest_color=no; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "vm tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
