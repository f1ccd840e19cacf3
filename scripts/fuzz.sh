#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# fuzz.sh run BUILD_DIR SECONDS [JOBS]   every target of BUILD_DIR/fuzz for SECONDS each
# fuzz.sh merge BUILD_DIR                 the grown corpora minimised into fuzz/corpus
# (FUZZ_TARGETS="NAME..." in the environment: only those targets)
#
# Each target NAME_fuzz starts from its kept corpus, fuzz/corpus/NAME (or, for a target
# without one, from seeds made from the test corpus), and writes what it finds to
# BUILD_DIR/corpus/NAME; fuzz/corpus itself changes only by `merge`. With JOBS above 1 a
# target runs as that many processes at once (libFuzzer's -fork). The options per target:
# the GIF dictionary for the targets that read GIFs, limits on input length, and limits on
# the whole process's memory (-rss_limit_mb, -malloc_limit_mb) behind each target's own bound
# on what one input may take (fuzz/peak.h), so that a bomb is a finding. The last line of
# each target's run is its count of executions and their rate; with MODE13_FUZZ_PEAKS set in
# the environment, each run also tells how close its inputs came to their heap bound.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
mode=${1:?run or merge}
build=$(cd "${2:?build directory}" && pwd)
seconds=${3:-10}
jobs=${4:-1}
root=$(pwd)

options_for() {
  case $1 in
    gif | gif_yardstick | program) echo "-dict=$root/fuzz/gif.dict -max_len=16384 -rss_limit_mb=1024" ;;
    huewiden_*) echo "-max_len=65536 -rss_limit_mb=512 -malloc_limit_mb=512" ;;
    bld2png) echo "-max_len=70000 -rss_limit_mb=512 -malloc_limit_mb=512" ;;
    *) echo "-max_len=4096 -rss_limit_mb=512 -malloc_limit_mb=512" ;;
  esac
}

# Seeds for a target that has no kept corpus yet.
seeds_for() {
  local name=$1 dir=$2
  mkdir -p "$dir"
  case $name in
    gif | gif_yardstick) find tests/data/corpus -name '*.gif' -size -16k -exec cp {} "$dir/" \; ;;
    program) sh fuzz/program_seeds.sh tests/data/corpus "$dir" ;;
    huewiden_*)
      if command -v convert >/dev/null; then
        local all=$build/huewiden-seeds
        [ -d "$all" ] || sh fuzz/huewiden_seeds.sh tests/data/corpus/derived87a/wuffs__hat.gif "$all"
        cp "$all/${name#huewiden_}"/* "$dir/" 2>/dev/null
      fi
      ;;
  esac
}

# FUZZ_TARGETS="gif program" runs only those.
targets=()
for binary in "$build"/fuzz/*_fuzz; do
  name=$(basename "$binary" _fuzz)
  [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]] && continue
  [ -x "$binary" ] && targets+=("$name")
done
[ ${#targets[@]} -gt 0 ] || { echo "fuzz.sh: no targets in $build/fuzz"; exit 1; }

status=0
for name in "${targets[@]}"; do
  binary=$build/fuzz/${name}_fuzz
  grown=$build/corpus/$name
  mkdir -p "$grown"
  if [ "$mode" = merge ]; then
    kept=fuzz/corpus/$name
    mkdir -p "$kept.new"
    from=("$grown")
    [ -d "$kept" ] && from+=("$kept")
    # shellcheck disable=SC2046
    "$binary" -merge=1 $(options_for "$name") "$kept.new" "${from[@]}" >"$build/merge-$name.log" 2>&1 ||
      { echo "$name: merge failed (see $build/merge-$name.log)"; status=1; rm -rf "$kept.new"; continue; }
    # Inputs kept under a name of their own (seeds, regression inputs of findings) stay,
    # whatever the merge thinks of their coverage; libFuzzer names the rest by their SHA-1.
    for input in "$kept"/*; do
      [ -f "$input" ] || continue
      [[ $(basename "$input") =~ ^[0-9a-f]{40}$ ]] && continue
      rm -f "$kept.new/$(sha1sum <"$input" | cut -c1-40)"
      cp "$input" "$kept.new/"
    done
    rm -rf "$kept" && mv "$kept.new" "$kept"
    echo "$name: $(ls "$kept" | wc -l) inputs, $(du -sk "$kept" | cut -f1) KiB kept"
    continue
  fi
  seeds=$root/fuzz/corpus/$name
  if [ ! -d "$seeds" ]; then
    seeds=$build/seeds/$name
    [ -d "$seeds" ] || seeds_for "$name" "$seeds"
  fi
  log=$build/fuzz-$name.log
  parallel=()
  [ "$jobs" -gt 1 ] && parallel=(-fork="$jobs" -ignore_crashes=0)
  # shellcheck disable=SC2046
  (cd "$build" && "$binary" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
    -artifact_prefix="$build/$name-" "${parallel[@]}" $(options_for "$name") "$grown" "$seeds") \
    >"$log" 2>&1
  rc=$?
  # One process: its final statistics; several (-fork): the last status line's count.
  total=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$total" ] || total=$(sed -n 's/^#\([0-9][0-9]*\).*/\1/p' "$log" | tail -1)
  # Several processes carry on past a memory limit or a timeout, and count them.
  counts=$(sed -n 's|.*oom/timeout/crash: *\([0-9/]*\).*|\1|p' "$log" | tail -1)
  printf '%-18s %s runs in %s s (%s/s)%s%s\n' "$name" "${total:-?}" "$seconds" \
    "$((${total:-0} / (seconds > 0 ? seconds : 1)))" \
    "$([ -n "$counts" ] && [ "$counts" != 0/0/0 ] && echo ", oom/timeout/crash $counts")" \
    "$([ $rc -ne 0 ] && echo ": FINDING, see $log")"
  [ $rc -eq 0 ] || status=1
done
exit $status
