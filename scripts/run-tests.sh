#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The stages of `make test`: the plain tests, the sanitizer tests, the web page in a browser
# and a short fuzzing run.
# Each stage's output goes to a log of its own; what is shown is one line per stage, the
# failing part of a log when a stage fails, and a summary at the end.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}
make=${MAKE:-make}
summary=()
failed_stages=0
passed_total=0
failed_total=0

# One ctest run: "NAME  N passed, N failed".
ctest_stage() {
  local name=$1 dir=$2
  local log=$dir/ctest.log
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" >"$log" 2>&1
  local rc=$?
  local total failed
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' "$log" | tail -1)
  failed=$(sed -n 's/.* \([0-9]*\) tests failed out of.*/\1/p' "$log" | tail -1)
  total=${total:-0}
  failed=${failed:-0}
  if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then failed=1; fi
  passed_total=$((passed_total + total - failed))
  failed_total=$((failed_total + failed))
  local line
  line=$(printf '%-16s %d passed, %d failed (log: %s)' "$name" $((total - failed)) "$failed" "$log")
  if [ "$rc" -ne 0 ]; then
    failed_stages=$((failed_stages + 1))
    echo "---- $name failed; the end of $log:"
    sed -n '/The following tests FAILED/,$p' "$log"
    grep -E '^\[  FAILED  \]|Failure$|error:' "$log" | head -40
  fi
  echo "$line"
  summary+=("$line")
}

fuzz_stage() {
  local log=build-fuzz/fuzz.log
  mkdir -p build-fuzz
  "$make" --no-print-directory fuzz-smoke JOBS="$jobs" >"$log" 2>&1
  local rc=$?
  local runs
  runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 runs in \2 s/p' "$log" | paste -sd ';' -)
  local line
  if [ "$rc" -eq 0 ]; then
    line=$(printf '%-16s %s, no finding (log: %s)' fuzzing "${runs:-done}" "$log")
  else
    failed_stages=$((failed_stages + 1))
    failed_total=$((failed_total + 1))
    echo "---- fuzzing failed; the end of $log:"
    tail -n 40 "$log"
    line=$(printf '%-16s FAILED (log: %s)' fuzzing "$log")
  fi
  echo "$line"
  summary+=("$line")
}

# The web page in a real browser, when Emscripten and Chromium are installed.
web_stage() {
  local log=build/web-test.log
  local line
  if ! command -v emcmake >/dev/null || ! command -v chromium >/dev/null ||
    ! command -v chromedriver >/dev/null; then
    line=$(printf '%-16s skipped: Emscripten, Chromium or ChromeDriver is not installed' "web page")
  else
    "$make" --no-print-directory web-test JOBS="$jobs" >"$log" 2>&1
    local rc=$?
    # The browser tests' own count (unittest: "Ran N tests", then "FAILED (failures=F,
    # errors=E)"); a stage that fails before them counts as one failure.
    local total failed=0 n
    total=$(sed -n 's/^Ran \([0-9]*\) tests\{0,1\} in .*/\1/p' "$log" | tail -1)
    total=${total:-0}
    for n in $(sed -n 's/^FAILED (\(.*\))$/\1/p' "$log" | tail -1 | grep -o '[0-9]\+'); do
      failed=$((failed + n))
    done
    # Failing parts of one test (its subtests) count once each, never above the tests run.
    [ "$failed" -gt "$total" ] && failed=$total
    if [ "$rc" -ne 0 ] && [ "$failed" -eq 0 ]; then
      failed=1
      [ "$total" -eq 0 ] && total=1
    fi
    passed_total=$((passed_total + total - failed))
    failed_total=$((failed_total + failed))
    line=$(printf '%-16s %d passed, %d failed (log: %s)' "web page" $((total - failed)) "$failed" "$log")
    if [ "$rc" -ne 0 ]; then
      failed_stages=$((failed_stages + 1))
      echo "---- web page failed; the end of $log:"
      tail -n 40 "$log"
    fi
  fi
  echo "$line"
  summary+=("$line")
}

ctest_stage "plain tests" build
ctest_stage "sanitizer tests" build-asan
web_stage
fuzz_stage

echo
echo "== make test"
printf '%s\n' "${summary[@]}"
echo "tests: $passed_total passed, $failed_total failed"
[ "$failed_stages" -eq 0 ]
