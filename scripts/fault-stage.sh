#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# fault-stage.sh [BUILD_DIR]: the real program on the real file system, where the in-memory
# tests cannot reach: many runs at once in one directory, links and FIFOs planted under
# every fixed name the converter uses, a small file system, an inode limit, a file-size
# limit, and signals at random moments. Every run must end with its own GIF's picture or
# with a clear refusal, never change a file outside its directory, never hang, and leave
# only whole files behind.
#
# The small file systems are tmpfs mounts in a mount namespace of their own (unshare -rm);
# where the system allows none, those checks are skipped and said so. Prints one line per
# check and ends with status 1 when any failed.
set -uo pipefail
build=$(cd "${1:-build}" && pwd)
mode13=$build/mode13
huewiden=$build/huewiden
corpus=$(cd "$(dirname "$0")/../tests/data/corpus/derived87a" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/mode13-faults-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

pass() { printf 'ok    %s\n' "$*"; }
fail() {
  printf 'FAIL  %s\n' "$*"
  failures=$((failures + 1))
}
check() { # check CONDITION-STATUS MESSAGE
  if [ "$1" -eq 0 ]; then pass "$2"; else fail "$2"; fi
}

# What a directory may hold after any run: no temporary file of a run (they are hidden), a
# pair whole (64,007 and 775 bytes) or not there at all.
whole_files() { # whole_files DIR [PLANTED-NAME]
  local dir=$1 planted=${2:-} name
  if ls -A "$dir" | grep -q '^\.'; then
    echo "temporary files left in $dir: $(ls -A "$dir" | grep '^\.' | tr '\n' ' ')"
    return 1
  fi
  for bld in "$dir"/*.BLD; do
    [ -e "$bld" ] || continue
    [ "${bld##*/}" = "$planted" ] && continue
    name=${bld%.BLD}
    [ "$(stat -c %s "$bld")" = 64007 ] || { echo "$bld is not whole"; return 1; }
    [ "${name##*/}.PLT" = "$planted" ] && continue
    [ -e "$name.PLT" ] && [ "$(stat -c %s "$name.PLT")" = 775 ] ||
      { echo "$name.PLT is missing or not whole"; return 1; }
  done
  for plt in "$dir"/*.PLT; do
    [ -e "$plt" ] || continue
    [ "${plt##*/}" = "$planted" ] && continue
    [ -e "${plt%.PLT}.BLD" ] || { echo "$plt without its picture"; return 1; }
  done
  return 0
}

# ---- The GIFs: ten from the corpus that convert, each alone in a directory of its own,
# by interpolation and by averaging: the pictures every later run is compared with.
mkdir -p "$work/alone"
gifs=()
for gif in "$corpus"/*.gif; do
  [ ${#gifs[@]} -ge 10 ] && break
  n=g${#gifs[@]}
  dir=$work/alone/$n
  mkdir -p "$dir"
  cp "$gif" "$dir/$n.gif"
  if (cd "$dir" && "$mode13" --batch -q -m i "$n" -o "${n}i" 2>/dev/null &&
      "$mode13" --batch -q -m c "$n" -o "${n}c" 2>/dev/null); then
    gifs+=("$n")
    cp "$gif" "$work/$n.gif"
  else
    rm -rf "$dir"
  fi
done
check $([ ${#gifs[@]} -eq 10 ]; echo $?) "ten corpus GIFs convert alone (${#gifs[@]})"

same_as_alone() { # same_as_alone DIR OUTPUT GIF METHOD
  cmp -s "$1/$2.BLD" "$work/alone/$3/$3$4.BLD" && cmp -s "$1/$2.PLT" "$work/alone/$3/$3$4.PLT"
}

# new_round KIND ROUND: the GIFs copied into a fresh $work/KIND/ROUND; interpolation in odd
# rounds, averaging in even ones. Sets dir, method and an empty pids.
new_round() {
  dir=$work/$1/$2
  mkdir -p "$dir"
  local n
  for n in "${gifs[@]}"; do cp "$work/$n.gif" "$dir/"; done
  method=i
  [ $(($2 % 2)) -eq 0 ] && method=c
  pids=()
}

# start_round KIND ROUND OUTPUT: a new round with a run of each GIF started there at once,
# writing the pair OUTPUT (@ in it stands for the GIF's name and the method); pids in the
# order of gifs.
start_round() {
  new_round "$1" "$2"
  local n
  for n in "${gifs[@]}"; do
    (cd "$dir" && exec "$mode13" --batch -q -m $method "$n" -o "${3//@/$n$method}" 2>"$n.err") &
    pids+=($!)
  done
}

# ---- Ten runs at once in one directory, each on its own output name: 10 rounds of ten,
# half by interpolation, half by averaging.
runs=0
wrong=0
refused=0
for round in $(seq 1 10); do
  start_round together "$round" @
  i=0
  for pid in "${pids[@]}"; do
    wait "$pid"
    status=$?
    n=${gifs[$i]}
    i=$((i + 1))
    runs=$((runs + 1))
    if [ "$status" -ne 0 ]; then
      refused=$((refused + 1))
      [ -e "$dir/$n$method.BLD" ] && wrong=$((wrong + 1))
    elif ! same_as_alone "$dir" "$n$method" "$n" $method; then
      wrong=$((wrong + 1))
    fi
  done
  whole_files "$dir" >/dev/null || wrong=$((wrong + 1))
done
check $([ "$wrong" -eq 0 ] && [ "$refused" -eq 0 ]; echo $?) \
  "ten at once on their own names: $runs runs, $wrong with another run's picture, $refused refused"

# ---- Ten runs at once on one output name: one pair is made, and it is its own GIF's.
runs=0
wrong=0
winners_wrong=0
for round in $(seq 1 10); do
  start_round onename "$round" same
  winners=()
  i=0
  for pid in "${pids[@]}"; do
    wait "$pid"
    status=$?
    runs=$((runs + 1))
    case $status in
      0) winners+=("${gifs[$i]}") ;;
      1 | 64) ;;  # the name taken at the save (error 58), or before the dialogue reached it
      *) wrong=$((wrong + 1)) ;;
    esac
    i=$((i + 1))
  done
  if [ ${#winners[@]} -ne 1 ]; then
    winners_wrong=$((winners_wrong + 1))
  elif ! same_as_alone "$dir" same "${winners[0]}" $method; then
    wrong=$((wrong + 1))
  fi
  whole_files "$dir" >/dev/null || wrong=$((wrong + 1))
done
check $([ "$wrong" -eq 0 ] && [ "$winners_wrong" -eq 0 ]; echo $?) \
  "ten at once on one name: $runs runs, $winners_wrong rounds without exactly one pair, $wrong wrong"

# ---- Batches converting several GIFs at once (--jobs), four of them at once in one
# directory over the same ten GIFs: each pair is made by one batch and is its own GIF's, the
# others are refused it; nothing hidden is left (no worker's private directory), and the
# TEMP.RAW left is a whole work file of one of the GIFs.
wrong=0
bad_status=0
for round in 1 2 3 4; do
  new_round jobs "$round"
  for batch in 1 2 3 4; do
    (cd "$dir" && exec "$mode13" --batch -q -j3 -m $method "${gifs[@]}" 2>"$dir.err$batch") &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid"
    case $? in 0 | 1 | 64) ;; *) bad_status=$((bad_status + 1)) ;; esac
  done
  for n in "${gifs[@]}"; do
    same_as_alone "$dir" "$n" "$n" $method || wrong=$((wrong + 1))
  done
  whole_files "$dir" >/dev/null || wrong=$((wrong + 1))
  raw=$(stat -c %s "$dir/temp.raw" 2>/dev/null || echo none)
  whole_raw=1
  for n in "${gifs[@]}"; do
    read -r w h < <(od -An -tu2 -j6 -N4 "$dir/$n.gif")
    [ "$raw" = $((w * h)) ] && whole_raw=0
  done
  [ $whole_raw -eq 0 ] || wrong=$((wrong + 1))
done
check $([ "$wrong" -eq 0 ] && [ "$bad_status" -eq 0 ]; echo $?) \
  "four batches with --jobs at once in one directory: $wrong wrong, $bad_status unexpected statuses"

# ---- Links and FIFOs planted under the fixed names. A link to a file outside the
# directory must never be written through; a FIFO must never be waited on.
planted() { # planted NAME KIND EXPECTED-STATUSES
  local name=$1 kind=$2 expected=$3
  local dir=$work/planted/$name-$kind
  mkdir -p "$dir"
  [ "$name" = in.gif ] || cp "$work/g0.gif" "$dir/in.gif"
  printf 'the user'"'"'s own file\n' >"$work/planted/victim-$name-$kind"
  case $kind in
    link) ln -s "$work/planted/victim-$name-$kind" "$dir/$name" ;;
    dangling) ln -s "$work/planted/nowhere" "$dir/$name" ;;
    fifo) mkfifo "$dir/$name" ;;
    device) ln -s /dev/zero "$dir/$name" ;;
  esac
  (cd "$dir" && timeout 20 "$mode13" --batch -m i in -o out </dev/null >/dev/null 2>"$dir.err")
  local status=$?
  local victim
  victim=$(cat "$work/planted/victim-$name-$kind")
  local ok=0 why=""
  [ "$victim" = "the user's own file" ] || { ok=1; why="the file behind the link changed"; }
  [ "$status" -eq 124 ] && { ok=1; why="it hung"; }
  case " $expected " in *" $status "*) ;; *) ok=1; why="$why status $status" ;; esac
  [ -s "$dir.err" ] || [ "$status" -eq 0 ] || { ok=1; why="$why no message"; }
  local left
  left=$(whole_files "$dir" "$name") || { ok=1; why="$why $left"; }
  check $ok "$kind as $name: status $status ($expected expected)${why:+:$why}$(
    [ -s "$dir.err" ] && printf ' - %s' "$(head -c 160 "$dir.err" | tr '\n' ' ')")"
}
for name in temp.raw tempraw.inf; do
  planted $name link 0
  planted $name dangling 0
done
planted temp.raw fifo 4
planted temp.raw device 4
planted tempraw.inf fifo 0
planted tempraw.inf device 0
planted out.BLD link 64
planted out.PLT link 64
planted out.BLD dangling 1
planted out.PLT fifo 64
planted in.gif fifo 1

# The record as a FIFO or a device when TEMP.RAW is reused: with --reuse, and at the reuse
# question of a piped run, where the host line tells what TEMP.RAW holds.
for kind in fifo device; do
  dir=$work/planted/reuse-$kind
  mkdir -p "$dir"
  cp "$work/g0.gif" "$dir/in.gif"
  (cd "$dir" && "$mode13" --batch -q -m i in -o first 2>/dev/null)
  rm -f "$dir/tempraw.inf"
  if [ $kind = fifo ]; then mkfifo "$dir/tempraw.inf"; else ln -s /dev/zero "$dir/tempraw.inf"; fi
  (cd "$dir" && timeout 20 "$mode13" --batch --reuse -m i in -o again </dev/null 2>"$dir.err")
  status=$?
  (cd "$dir" && printf ' y\nin\npiped\ni' | timeout 20 "$mode13" >/dev/null 2>>"$dir.err")
  piped=$?
  ok=0
  [ "$status" -eq 0 ] && [ "$piped" -eq 0 ] || ok=1
  cmp -s "$dir/again.BLD" "$dir/first.BLD" && cmp -s "$dir/piped.BLD" "$dir/first.BLD" || ok=1
  check $ok "a $kind as the record of a reused TEMP.RAW: --reuse status $status, piped status $piped, the same picture"
done

# The companion tools' outputs: a link or FIFO where bld2png writes its PNG or huewiden its
# GIF, with and without --force, is never written through or waited on.
tool_planted() { # tool_planted TOOL KIND FORCE
  local tool=$1 kind=$2 force=$3
  local dir=$work/planted/$tool-$kind$force victim=$work/planted/victim-$tool-$kind$force
  mkdir -p "$dir"
  printf 'the user'"'"'s own file\n' >"$victim"
  cp "$work/alone/g0/g0i.BLD" "$dir/pic.BLD"
  cp "$work/alone/g0/g0i.PLT" "$dir/pic.PLT"
  cp "$work/g0.gif" "$dir/in.gif"
  local out=pic.png
  [ "$tool" = huewiden ] && out=wide.gif
  case $kind in
    link) ln -s "$victim" "$dir/$out" ;;
    fifo) mkfifo "$dir/$out" ;;
  esac
  local args=(pic)
  [ "$tool" = huewiden ] && args=(in.gif -o wide.gif)
  (cd "$dir" && timeout 20 "$build/$tool" $force "${args[@]}" </dev/null >/dev/null 2>"$dir.err")
  local status=$?
  local ok=0
  [ "$(cat "$victim")" = "the user's own file" ] || ok=1
  [ "$status" -eq 124 ] && ok=1
  ls -A "$dir" | grep -q '^\.' && ok=1
  check $ok "$kind as $tool's output${force:+ with $force}: status $status, nothing written through$(
    [ -s "$dir.err" ] && printf ' - %s' "$(head -c 100 "$dir.err" | tr '\n' ' ')")"
}
for tool in bld2png huewiden; do
  if [ -x "$build/$tool" ]; then
    for kind in link fifo; do
      tool_planted $tool $kind ""
      tool_planted $tool $kind --force
    done
  fi
done

# ---- A file-size limit below the pair: a full disk to the program, nothing half made.
dir=$work/fsize
mkdir -p "$dir"
cp "$work/g0.gif" "$dir/in.gif"
printf 'an earlier work file' >"$dir/temp.raw"
(cd "$dir" && ulimit -f 8 && "$mode13" --batch -m i in -o out 2>"$dir.err")
status=$?
ok=0
[ "$status" -eq 1 ] || ok=1
read -r w h < <(od -An -tu2 -j6 -N4 "$dir/in.gif")
# The work file fits and is placed whole; the picture file does not fit and is not made.
[ "$(stat -c %s "$dir/temp.raw")" = $((w * h)) ] || ok=1
[ -e "$dir/out.BLD" ] && ok=1
whole_files "$dir" >/dev/null || ok=1
check $ok "a 4 KiB file-size limit: status $status, a whole TEMP.RAW, no pair - $(head -c 120 "$dir.err" | tr "\n" " ")"

# ---- Small file systems, in a mount namespace of their own.
if unshare -rm true 2>/dev/null; then
  # The exact room a run's files take on a tmpfs (pages of 4 KiB): the GIF, TEMP.RAW and
  # the pair. The record has no page left and must not take one of the pair's.
  dir=$work/tiny
  mkdir -p "$dir"
  gif=$work/g0.gif
  size=$(stat -c %s "$gif")
  read -r w h < <(od -An -tu2 -j6 -N4 "$gif")
  pages=$(((size + 4095) / 4096 + (w * h + 4095) / 4096 + 16 + 1))
  unshare -rm bash -c "
    mount -t tmpfs -o size=$((pages * 4096)),nr_inodes=64 tmpfs '$dir' || exit 99
    cp '$gif' '$dir/in.gif'
    cd '$dir' && '$mode13' --batch -m i in -o out 2>'$work/tiny.err'
    echo \$? >'$work/tiny.status'
    ls -A '$dir' >'$work/tiny.list'
    stat -c '%n %s' '$dir'/out.* >'$work/tiny.sizes' 2>/dev/null
  "
  status=$(cat "$work/tiny.status" 2>/dev/null || echo none)
  ok=0
  [ "$status" = 0 ] || ok=1
  grep -q 'out.BLD 64007' "$work/tiny.sizes" && grep -q 'out.PLT 775' "$work/tiny.sizes" || ok=1
  grep -q '^\.' "$work/tiny.list" && ok=1
  check $ok "exactly the room the files take ($pages pages): status $status, the pair whole, the record left out - $(grep -o 'the record[^:(]*' "$work/tiny.err" | head -1)"

  # An inode limit: the files cannot be made; a clear refusal, nothing half made.
  dir=$work/inodes
  mkdir -p "$dir"
  unshare -rm bash -c "
    mount -t tmpfs -o size=4m,nr_inodes=3 tmpfs '$dir' || exit 99
    cp '$work/g0.gif' '$dir/in.gif'
    cd '$dir' && '$mode13' --batch -m i in -o out 2>'$work/inodes.err'
    echo \$? >'$work/inodes.status'
    ls -A '$dir' >'$work/inodes.list'
  "
  status=$(cat "$work/inodes.status" 2>/dev/null || echo none)
  ok=0
  case $status in 1 | 4) ;; *) ok=1 ;; esac
  # No temporary file, no picture file: at most the work file, placed whole.
  grep -qE '^\.|^out\.' "$work/inodes.list" && ok=1
  [ -s "$work/inodes.err" ] || ok=1
  check $ok "an inode limit: status $status, no pair and no temporary file - $(head -c 120 "$work/inodes.err" | tr "\n" " ")"

  # A batch at once (--jobs) filling a small disk: the conversions that find no room are
  # refused, the others make whole pairs, and no worker's private directory is left; with
  # too few inodes for the private directories, the batch is converted one after another.
  for limit in "size=512k,nr_inodes=64" "size=4m,nr_inodes=16"; do
    dir=$work/full-${limit%%,*}
    mkdir -p "$dir"
    unshare -rm bash -c "
      mount -t tmpfs -o $limit tmpfs '$dir' || exit 99
      for n in ${gifs[*]}; do cp '$work/'\$n.gif '$dir/'; done
      cd '$dir' && '$mode13' --batch -q -j4 -m i ${gifs[*]} 2>'$dir.err'
      echo \$? >'$dir.status'
      ls -A '$dir' >'$dir.list'
      stat -c '%n %s' '$dir'/*.BLD '$dir'/*.PLT >'$dir.sizes' 2>/dev/null
    "
    status=$(cat "$dir.status" 2>/dev/null || echo none)
    ok=0
    case $status in 0 | 1 | 4) ;; *) ok=1 ;; esac
    grep -q '^\.' "$dir.list" && ok=1
    pairs=$(grep -c '\.BLD 64007$' "$dir.sizes")
    [ "$pairs" -eq "$(grep -c '\.PLT 775$' "$dir.sizes")" ] || ok=1
    [ $((pairs * 2)) -eq "$(grep -c . "$dir.sizes")" ] || ok=1
    check $ok "a batch at once on a tmpfs of $limit: status $status, $pairs whole pairs, nothing hidden left"
  done
else
  pass "small file systems skipped: no mount namespace here (unshare -rm)"
fi

# ---- Signals at random moments of a conversion that takes a while: each ends the run at
# once (128 + N) or finds it done (0), and leaves the earlier TEMP.RAW or a whole new one.
big=$work/big.gif
if [ -x "$huewiden" ] && "$huewiden" --stretch --size 2048x1536 "$work/g0.gif" -o "$big" 2>/dev/null; then
  read -r w h < <(od -An -tu2 -j6 -N4 "$big")
  bad=0
  signals=0
  for i in $(seq 1 30); do
    dir=$work/signals/$i
    mkdir -p "$dir"
    cp "$big" "$dir/big.gif"
    printf 'an earlier work file' >"$dir/temp.raw"
    signal=INT
    [ $((i % 3)) -eq 1 ] && signal=TERM
    [ $((i % 3)) -eq 2 ] && signal=HUP
    (cd "$dir" && exec "$mode13" --batch -m c big -o out 2>/dev/null) &
    pid=$!
    sleep "0.$(printf '%03d' $((RANDOM % 150)))"
    kill -s $signal $pid 2>/dev/null
    wait $pid 2>/dev/null
    status=$?
    signals=$((signals + 1))
    case $status in
      0 | 129 | 130 | 143) ;;
      *) bad=$((bad + 1)); echo "  signal $signal: status $status" ;;
    esac
    raw=$(stat -c %s "$dir/temp.raw")
    if [ "$raw" != $((w * h)) ] && [ "$(cat "$dir/temp.raw")" != "an earlier work file" ]; then
      bad=$((bad + 1))
      echo "  signal $signal: a TEMP.RAW of $raw bytes"
    fi
    whole_files "$dir" || bad=$((bad + 1))
  done
  check $([ "$bad" -eq 0 ]; echo $?) "$signals signals at random moments: $bad runs left something wrong"
else
  fail "no large GIF for the signals (huewiden missing or failed)"
fi

echo "faults: $failures failed"
[ "$failures" -eq 0 ]
