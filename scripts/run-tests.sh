#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The stages of `make test`: the plain tests, the sanitizer tests (the fuzz corpus replayed
# among them), the tests built with clang, the real file system's faults, the web page in a
# browser, the Debian package and a short fuzzing run.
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
  runs=$(sed -n 's/^\([a-z0-9_]*\)  *\([0-9][0-9]*\) runs in .*/\1 \2/p' "$log" | paste -sd ',' - | sed 's/,/, /g')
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

# The real program on the real file system: concurrent runs, planted links and FIFOs, small
# file systems, a file-size limit and signals (scripts/fault-stage.sh).
fault_stage() {
  local log=build/faults.log
  local line
  if bash scripts/fault-stage.sh build >"$log" 2>&1; then
    local checks
    checks=$(grep -c '^ok' "$log")
    passed_total=$((passed_total + checks))
    line=$(printf '%-16s %d passed, 0 failed (log: %s)' "file faults" "$checks" "$log")
  else
    local bad
    bad=$(grep -c '^FAIL' "$log")
    failed_stages=$((failed_stages + 1))
    failed_total=$((failed_total + ${bad:-1}))
    echo "---- file faults failed; from $log:"
    grep '^FAIL' "$log"
    tail -n 5 "$log"
    line=$(printf '%-16s %d passed, %d failed (log: %s)' "file faults" \
      "$(grep -c '^ok' "$log")" "${bad:-1}" "$log")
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

# The Debian package (make deb: dpkg-buildpackage, then lintian), unpacked into a temporary
# root with dpkg -x and its tools run from there by the package's own test, when the
# packaging tools are installed.
package_stage() {
  local log=build/package-test.log
  local line
  mkdir -p build
  if ! command -v dpkg-buildpackage >/dev/null || ! command -v dh >/dev/null ||
    ! command -v lintian >/dev/null; then
    line=$(printf '%-16s skipped: dpkg-dev, debhelper or lintian is not installed' "package")
  elif "$make" --no-print-directory deb JOBS="$jobs" >"$log" 2>&1 && unpacked_package_test >>"$log" 2>&1; then
    passed_total=$((passed_total + 1))
    line=$(printf '%-16s 1 passed, 0 failed (log: %s)' "package" "$log")
  else
    failed_stages=$((failed_stages + 1))
    failed_total=$((failed_total + 1))
    echo "---- package failed; the end of $log:"
    tail -n 40 "$log"
    line=$(printf '%-16s 0 passed, 1 failed (log: %s)' "package" "$log")
  fi
  echo "$line"
  summary+=("$line")
}

unpacked_package_test() {
  local deb root rc=0 f
  deb=$(ls build-deb/mode13_*.deb)
  root=$(mktemp -d)
  dpkg -x "$deb" "$root"
  for f in usr/bin/mode13 usr/bin/huewiden usr/bin/bld2png usr/share/man/man1/mode13.1.gz \
    usr/share/man/man1/huewiden.1.gz usr/share/man/man1/bld2png.1.gz usr/share/doc/mode13/copyright; do
    [ -e "$root/$f" ] || { echo "FAIL: $deb has no /$f"; rc=1; }
  done
  for f in mode13-window.so mode13-terminal.so; do
    compgen -G "$root/usr/lib/*/mode13/$f" >/dev/null || { echo "FAIL: $deb has no $f"; rc=1; }
  done
  if [ "$rc" -eq 0 ]; then
    PATH="$root/usr/bin:$PATH" MODE13_PACKAGE_VERSION=$(dpkg-deb -f "$deb" Version) \
      AUTOPKGTEST_TMP="$root/test" sh -c 'mkdir "$AUTOPKGTEST_TMP" && sh debian/tests/convert-a-picture' ||
      rc=1
  fi
  rm -rf "$root"
  return "$rc"
}

ctest_stage "plain tests" build
ctest_stage "sanitizer tests" build-asan
ctest_stage "clang tests" build-clang
fault_stage
web_stage
package_stage
fuzz_stage

echo
echo "== make test"
printf '%s\n' "${summary[@]}"
echo "tests: $passed_total passed, $failed_total failed"
[ "$failed_stages" -eq 0 ]
