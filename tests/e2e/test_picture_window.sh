#!/bin/sh
# The picture window on a virtual X server: runs the picture window unit
# test on a virtual X server of its own, where its cases must run, not skip.
set -u

if ! command -v Xvfb >/dev/null 2>&1; then
  echo "skipped: no Xvfb"
  exit 77
fi
build=${QUORBO_BUILD:-$(dirname "$0")/../../build}
test_binary=$build/tests/pc_picture_window_test
if [ ! -x "$test_binary" ]; then
  echo "e2e picture_window: $test_binary is not built"
  exit 1
fi

# In a sanitizer build, the X, GL and D-Bus libraries keep a few allocations
# to the end of the process; their leaks are not ours to report here.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
export ASAN_OPTIONS
out=$(timeout 300 "$(dirname "$0")/xvfb-exec" "$test_binary" --gtest_filter='PictureWindow*' 2>&1)
status=$?
printf '%s\n' "$out"
if [ "$status" -ne 0 ]; then
  echo "e2e picture_window: failed (status $status)"
  exit 1
fi
if printf '%s\n' "$out" | grep -q '^\[  SKIPPED \]'; then
  echo "e2e picture_window: the window cases were skipped on the virtual X server"
  exit 1
fi
if ! printf '%s\n' "$out" | grep -q '^\[  PASSED  \] [1-9]'; then
  echo "e2e picture_window: no window case ran"
  exit 1
fi
echo "e2e picture_window: passed"
