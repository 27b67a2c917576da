#!/usr/bin/env bash
# mksample end to end: a 1 kHz tone becomes a file of the right size, word and
# period; the line on where it plays at its speed agrees with the player's own
# report on each machine profile; bad inputs, outputs and rates fail cleanly
# and leave nothing behind; outputs that are not plain files are refused, "-"
# reads and writes pipes, and a result too long for the player is written
# with a warning; --help and --version.
# ctest parts: device full_disk
# Conditions are handed to check() in single quotes and expanded when it runs.
# shellcheck disable=SC2016,SC2034
set -euo pipefail

bin="${QUORBO_BIN:?QUORBO_BIN names the folder of the built programs}/mksample"
spkplay="$QUORBO_BIN/spkplay"
source_dir="${QUORBO_SOURCE:-$(dirname "$0")/../..}"
work="$(mktemp -d)"
trap 'umount "$work/full" 2>/dev/null || true; chmod -R u+w "$work" 2>/dev/null || true
      rm -rf "$work"' EXIT

. "$(dirname "$0")/checks.sh"

# Runs mksample, keeping its exit status in $status, stdout in $work/out and
# stderr in $work/err. The timeout turns a run stuck on a FIFO into a failure.
run() {
  status=0
  timeout 60 "$bin" "$@" >"$work/out" 2>"$work/err" || status=$?
}

# As run(), with standard input a pipe fed by the shell command $1.
run_fed() {
  local feed="$1"
  shift
  status=0
  timeout 60 "$bin" "$@" < <(eval "$feed") >"$work/out" 2>"$work/err" || status=$?
}

# One line on stderr that names the program, nothing on stdout.
one_line_error() {
  [ "$(wc -l <"$work/err")" -eq 1 ] && grep -q '^mksample: ' "$work/err" && [ ! -s "$work/out" ]
}

# The line every written file is followed by on stderr, for the word $1 at
# the rate $2 when given.
reach_pattern() { echo "^mksample: word ${1:-[0-9]+} \(${2:-[0-9]+} bits per second\): "; }
# The reach line alone on stderr.
only_reach_line() {
  [ "$(wc -l <"$work/err")" -eq 1 ] && grep -Eq "$(reach_pattern "$@")" "$work/err"
}

# The size and the timing word of a file, empty when it is missing.
size_of() { stat -c %s "$1" 2>/dev/null || true; }
word_of() { od -An -tu2 --endian=little -N2 "$1" 2>/dev/null | tr -d ' ' || true; }

# No temporary file of the output writer left in the folder $1.
no_temporary() { [ -z "$(find "$1" -maxdepth 1 -name '*.??????.partial')" ]; }

sox -n -r 44100 -c 2 "$work/x.wav" synth 0.5 sine 1000

# The parts that need root: a character device of major 61, kept for local
# use (no driver is behind it, so even a faulty run would write nowhere), and
# a full disk, a small tmpfs.
case "${1:-}" in
  device)
    [ "$(id -u)" -eq 0 ] || skip "a device as output needs root"
    mknod "$work/device" c 61 0 2>/dev/null || skip "mknod failed"
    run "$work/x.wav" "$work/device"
    check "device output exits 1" '[ "$status" -eq 1 ]'
    check "device output: one line" one_line_error
    check "device output: the line says why" \
      'grep -Eq "^mksample: cannot write $work/device: is a [a-zA-Z]+, not a (regular )?file$" "$work/err"'
    check "device output: no temporary file" 'no_temporary "$work"'
    check "device output: still a device" '[ -c "$work/device" ]'
    finish "e2e mksample device"
    ;;
  full_disk)
    [ "$(id -u)" -eq 0 ] || skip "a full disk needs root to mount a small tmpfs"
    mkdir -p "$work/full"
    mount -t tmpfs -o size=64k tmpfs "$work/full" 2>/dev/null || skip "could not mount a tmpfs"
    printf 'keep' >"$work/full/x.bin"
    dd if=/dev/zero of="$work/full/fill" bs=4k 2>/dev/null || true
    run "$work/x.wav" "$work/full/x.bin"
    check "full disk exits 1" '[ "$status" -eq 1 ]'
    check "full disk: one line" one_line_error
    check "full disk: says why" \
      'grep -q "^mksample: cannot write $work/full/x.bin: No space left on device$" "$work/err"'
    check "full disk: the old file survives" '[ "$(cat "$work/full/x.bin")" = keep ]'
    check "full disk: no temporary file" 'no_temporary "$work/full"'
    umount "$work/full"
    finish "e2e mksample full_disk"
    ;;
esac

# The tone at the default rate: 2 + ceil(0.5 s x 11025 bits / 8) = 692 bytes.
run "$work/x.wav" "$work/x.bin"
check "tone converts" '[ "$status" -eq 0 ]'
check "on success only the reach line" 'only_reach_line 1732 11025 && [ ! -s "$work/out" ]'
size=$(size_of "$work/x.bin")
check "size $size is 692 +-1" '[ "${size:-0}" -ge 691 ] && [ "$size" -le 693 ]'
check "no temporary file left" 'no_temporary "$work"'
word=$(word_of "$work/x.bin")
check "timing word $word is 1732" '[ "$word" = 1732 ]'

# One rise (0 bit then 1 bit) per cycle of the tone: about 500 in 0.5 s.
rises=$(tail -c +3 "$work/x.bin" 2>/dev/null | od -An -v -tu1 | python3 -c '
import sys
bits = "".join(format(int(b), "08b") for b in sys.stdin.read().split())
print(bits.count("01"))' || true)
check "rises $rises are 500 +-10%" '[ "${rises:-0}" -ge 450 ] && [ "$rises" -le 550 ]'

# Other rates, given as --rate=HZ before the files, down to the lowest and up
# to the highest taken: each its own word and length.
while read -r rate word size; do
  run --rate="$rate" "$work/x.wav" "$work/r$rate.bin"
  check "rate $rate converts" '[ "$status" -eq 0 ]'
  got=$(word_of "$work/r$rate.bin")
  check "timing word $got is $word at $rate" '[ "$got" = "$word" ]'
  check "the reach line names word $word and rate $rate" 'only_reach_line "$word" "$rate"'
  got=$(size_of "$work/r$rate.bin")
  check "size $got at $rate is $size +-1" \
    '[ "${got:-0}" -ge $((size - 1)) ] && [ "$got" -le $((size + 1)) ]'
done <<'EOF'
8000 2386 502
292 65380 21
192000 99 12002
EOF

# Where each rate plays at its speed, as the reach line tells it, against
# what the player reports when it plays the file on each machine profile.
# A verdict is "at", "fast SPEED" or "slow SPEED", the speed a multiple of
# the one the word asks. The two runs start their calibration at another
# phase of the timer, so a pass can differ by one reading (2 units) and a
# speed by up to 1%, besides the rounding to two places.
mksample_verdict() { # mksample_verdict PROFILE: from the reach line in $work/err
  python3 - "$work/err" "$1" <<'PY'
import re, sys
line = open(sys.argv[1]).readline().rstrip("\n")
found = []
for group in line.split("): ", 1)[1].split("; "):
    kind, names = group.split(" on ", 1)
    for item in names.split(", "):
        m = re.fullmatch(r"(\S+)(?: \((\d+\.\d\d)x\))?", item)
        if not m or m.group(1) != sys.argv[2]:
            continue
        if kind == "at its speed" and not m.group(2):
            found.append("at")
        elif kind in ("fast", "slow") and m.group(2):
            found.append(f"{kind} {m.group(2)}")
        else:
            found.append("?")
print(found[0] if len(found) == 1 else "?")
PY
}
named_profiles() { # the profiles the reach line in $work/err names, sorted
  python3 - "$work/err" <<'PY'
import sys
line = open(sys.argv[1]).readline().rstrip("\n")
names = [item.split(" ")[0]
         for group in line.split("): ", 1)[1].split("; ")
         for item in group.split(" on ", 1)[1].split(", ")]
print(" ".join(sorted(names)))
PY
}
spkplay_verdict() { # spkplay_verdict PROFILE FILE: from the player's verbose report
  QUORBO_VERBOSE=1 QUORBO_MACHINE="$1" QUORBO_CLOCK=fast QUORBO_SOUND=none QUORBO_VIDEO=none \
    timeout 60 "$spkplay" "$2" 2>&1 >/dev/null |
    sed -nE -e 's/.*: at the speed the word asks$/at/p' \
      -e 's/.*: (fast|slow), ([0-9.]+) times the speed the word asks$/\1 \2/p'
}
# same_verdict A B: the same kind, speeds within 1% and a rounding. A slow
# play's speed is the word over a pass just past it, which the timer's
# reading gives to a unit or two, as many per cent of a short word: within
# 3% there, and a play at most 3% slow is as good as one at the word's speed.
same_verdict() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    d = x[2] - y[2]; if (d < 0) d = -d
    if (x[1] == "at" && y[1] == "slow") exit !(y[2] >= 0.97)
    if (x[1] == "slow" && y[1] == "at") exit !(x[2] >= 0.97)
    near = x[1] == "slow" ? 0.03 : 0.01
    exit !(x[1] != "" && x[1] == y[1] && (x[1] == "at" || (y[2] > 0 && d <= near * y[2] + 0.011))) }'
}
sox -n -r 44100 -c 1 "$work/short.wav" synth 0.05 sine 1000
for rate in 292 1000 4000 11025 22050 44100 96000 192000; do
  run --rate "$rate" "$work/short.wav" "$work/reach.bin"
  check "reach at $rate: converts with the reach line" \
    '[ "$status" -eq 0 ] && only_reach_line "$(word_of "$work/reach.bin")" "$rate"'
  for profile in xt at 386 486; do
    ours=$(mksample_verdict "$profile")
    theirs=$(spkplay_verdict "$profile" "$work/reach.bin")
    check "reach at $rate on $profile: '$ours' as the player's '$theirs'" \
      'same_verdict "$ours" "$theirs"'
  done
  check "reach at $rate: the four profiles named once each" \
    '[ "$(named_profiles)" = "386 486 at xt" ]'
done

# A missing input.
run "$work/missing.wav" "$work/m.bin"
check "missing input exits 1" '[ "$status" -eq 1 ]'
check "missing input: one line" one_line_error
check "missing input: the line names the file" 'grep -q "missing.wav" "$work/err"'
check "missing input: no output" '[ ! -e "$work/m.bin" ] && no_temporary "$work"'

# A file that is not sound, a sound with no frames, and one whose sample rate
# is beyond any recording.
echo "not a sound" >"$work/text.wav"
run "$work/text.wav" "$work/t.bin"
check "text input exits 1" '[ "$status" -eq 1 ]'
check "text input: one line" one_line_error
check "text input: no output" '[ ! -e "$work/t.bin" ] && no_temporary "$work"'
sox -n -r 8000 -c 1 "$work/empty.wav" trim 0 0
run "$work/empty.wav" "$work/e.bin"
check "empty input exits 1" '[ "$status" -eq 1 ]'
check "empty input: one line" one_line_error
check "empty input: says so" 'grep -q "holds no sound" "$work/err"'
check "empty input: no output" '[ ! -e "$work/e.bin" ] && no_temporary "$work"'
sox -n -r 2000000 -c 1 "$work/fast.wav" synth 0.01 sine 1000
run "$work/fast.wav" "$work/fast.bin"
check "2 MHz input exits 1" '[ "$status" -eq 1 ] && one_line_error'
check "2 MHz input: names the rate taken" 'grep -q "2000000 Hz, is above 1000000 Hz" "$work/err"'

# Output folders that cannot be written. A read-only folder stops only a user
# other than root; a plain file in the way or a missing folder stops anyone.
mkdir "$work/locked"
chmod a-w "$work/locked"
if [ ! -w "$work/locked" ]; then
  run "$work/x.wav" "$work/locked/x.bin"
  check "read-only folder exits 1" '[ "$status" -eq 1 ]'
  check "read-only folder: one line" one_line_error
  check "read-only folder: nothing created" '[ -z "$(ls -A "$work/locked")" ]'
fi
touch "$work/plain"
run "$work/x.wav" "$work/plain/x.bin"
check "file as folder exits 1" '[ "$status" -eq 1 ]'
check "file as folder: one line" one_line_error
check "file as folder: the line names the output" 'grep -q "plain/x.bin" "$work/err"'
check "file as folder: nothing written" '[ ! -s "$work/plain" ]'
run "$work/x.wav" "$work/no/such/folder/x.bin"
check "missing folder exits 1" '[ "$status" -eq 1 ]'
check "missing folder: one line" one_line_error
check "missing folder: nothing created" '[ ! -e "$work/no" ]'

# An existing output stays as it was when a conversion fails.
printf 'keep' >"$work/kept.bin"
run "$work/missing.wav" "$work/kept.bin"
check "failed run keeps the old output" '[ "$(cat "$work/kept.bin")" = keep ]'

# Outputs that are not regular files are refused before any work and stay as
# they were: a folder, a FIFO (with no reader, opening it would hang), and for
# root a character device of major 61, kept for local use: no driver is behind
# it, so even a faulty run would write nowhere.
mkdir "$work/folder"
mkfifo "$work/fifo"
for name in folder fifo; do
  run "$work/x.wav" "$work/$name"
  check "$name output exits 1" '[ "$status" -eq 1 ]'
  check "$name output: one line" one_line_error
  check "$name output: the line says why" \
    'grep -Eq "^mksample: cannot write $work/$name: is a [a-zA-Z]+, not a (regular )?file$" "$work/err"'
  check "$name output: no temporary file" 'no_temporary "$work"'
done
check "folder output: the folder stays empty" '[ -z "$(ls -A "$work/folder")" ]'
check "fifo output: still a FIFO" '[ -p "$work/fifo" ]'

# A link to a regular file is written through and stays a link.
printf 'old' >"$work/linked.bin"
ln -s linked.bin "$work/link.bin"
run "$work/x.wav" "$work/link.bin"
check "link output converts" '[ "$status" -eq 0 ]'
check "link output: still a link" '[ -L "$work/link.bin" ]'
check "link output: its target holds the result" 'cmp -s "$work/linked.bin" "$work/x.bin"'

# A link planted at OUTPUT.partial is never followed.
mkdir "$work/planted"
printf 'victim' >"$work/victim"
ln -s "$work/victim" "$work/planted/x.bin.partial"
run "$work/x.wav" "$work/planted/x.bin"
check "planted link: converts" '[ "$status" -eq 0 ] && cmp -s "$work/planted/x.bin" "$work/x.bin"'
check "planted link: the victim is untouched" '[ "$(cat "$work/victim")" = victim ]'
check "planted link: still a link" '[ -L "$work/planted/x.bin.partial" ]'

# The input as output, by its name or through a link, is refused.
cp "$work/x.wav" "$work/self.wav"
ln -s self.wav "$work/self-link.wav"
for name in self.wav self-link.wav; do
  run "$work/self.wav" "$work/$name"
  check "input as output $name exits 1" '[ "$status" -eq 1 ]'
  check "input as output $name: one line" one_line_error
  check "input as output $name: says so" 'grep -q "same file as the input" "$work/err"'
  check "input as output $name: the input is intact" 'cmp -s "$work/self.wav" "$work/x.wav"'
done
# So is standard output that is the input file, opened for writing in place,
# appended to, or also standard input; as cat refuses it.
for how in 'in - 1<>' 'in - >>' 'stdin - 1<>'; do
  status=0
  case "$how" in
    'in - 1<>') "$bin" "$work/self.wav" - 1<>"$work/self.wav" 2>"$work/err" || status=$? ;;
    'in - >>') "$bin" "$work/self.wav" - >>"$work/self.wav" 2>"$work/err" || status=$? ;;
    'stdin - 1<>') "$bin" - - <"$work/self.wav" 1<>"$work/self.wav" 2>"$work/err" || status=$? ;;
  esac
  : >"$work/out"
  check "mksample $how: exits 1" '[ "$status" -eq 1 ]'
  check "mksample $how: one line" one_line_error
  check "mksample $how: says so" \
    'grep -q "^mksample: cannot write standard output: is the same file as the input" "$work/err"'
  check "mksample $how: the input is intact" 'cmp -s "$work/self.wav" "$work/x.wav"'
done

# A replaced file keeps its permission bits.
printf 'old' >"$work/mode.bin"
chmod 604 "$work/mode.bin"
run "$work/x.wav" "$work/mode.bin"
check "replacing converts" '[ "$status" -eq 0 ] && cmp -s "$work/mode.bin" "$work/x.bin"'
check "replacing keeps the permission bits" '[ "$(stat -c %a "$work/mode.bin")" = 604 ]'

# A full disk: the old file survives and nothing is left beside it.
mkdir "$work/full"

# An interrupted run leaves the old output and no temporary file, whichever
# signal that ends a process interrupts it. 2,000 frames at 1 Hz take seconds
# at 192000 bits a second; the signal comes once the output is open (a file
# of no name yet, or a temporary name, in the folder). env gives back the
# default action that a background job's SIGINT and SIGQUIT lose in a shell
# without job control.
python3 -c '
import sys, wave
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(1); w.setsampwidth(2); w.setframerate(1)
    w.writeframes(b"\x00\x40\x00\xc0" * 1000)' "$work/slow.wav"
mkdir "$work/signals"
writing() { ls -l "/proc/$1/fd" 2>/dev/null | grep -q -- "-> $work/signals/"; }
ulimit -c 0
for sig in INT TERM HUP QUIT PIPE XFSZ USR1 USR2 ALRM VTALRM PROF XCPU IO PWR SYS TRAP ABRT \
  SEGV BUS RTMIN RTMIN+3 RTMAX; do
  printf 'keep' >"$work/signals/x.bin"
  env --default-signal=INT,QUIT "$bin" "$work/slow.wav" "$work/signals/x.bin" --rate 192000 \
    2>/dev/null &
  pid=$!
  for _ in $(seq 200); do
    writing "$pid" && break
    sleep 0.05
  done
  kill -s "$sig" "$pid"
  status=0
  wait "$pid" 2>/dev/null || status=$? # without bash's note of the signal
  check "SIG$sig ends the run by the signal" '[ "$status" -eq $((128 + $(kill -l "$sig"))) ]'
  check "SIG$sig: the old output stays" '[ "$(cat "$work/signals/x.bin")" = keep ]'
  check "SIG$sig: nothing beside it" '[ "$(ls "$work/signals")" = x.bin ]'
done

# A file size limit the output reaches ends the run by SIGXFSZ, cleanly.
printf 'keep' >"$work/signals/x.bin"
status=0
{ (ulimit -f 8 && exec "$bin" "$work/slow.wav" "$work/signals/x.bin" --rate 192000); } 2>/dev/null ||
  status=$? # the shell's note of the signal too
check "ulimit -f: ends by SIGXFSZ" '[ "$status" -eq $((128 + $(kill -l XFSZ))) ]'
check "ulimit -f: the old output stays" '[ "$(cat "$work/signals/x.bin")" = keep ]'
check "ulimit -f: nothing beside it" '[ "$(ls "$work/signals")" = x.bin ]'

# Standard input and output. A WAV written to a pipe claims far more frames
# than it holds: the result is the same as from the file all the same, and
# the size judged is what was written, so no warning comes.
run_fed 'sox -n -r 44100 -c 2 -t wav - synth 0.5 sine 1000 2>/dev/null' - -
check "piped WAV converts, the reach line on stderr" '[ "$status" -eq 0 ] && only_reach_line 1732'
check "piped WAV: the same bytes as from the file" 'cmp -s "$work/out" "$work/x.bin"'
for format in aiff ogg; do
  sox "$work/x.wav" "$work/x.$format"
  run "$work/x.$format" "$work/x-$format.bin"
  run_fed 'cat "$work/x.$format"' - -
  check "piped $format converts" '[ "$status" -eq 0 ]'
  check "piped $format: the same bytes as from the file" 'cmp -s "$work/out" "$work/x-$format.bin"'
done
run_fed 'cat "$work/empty.wav"' - -
check "piped empty input exits 1" '[ "$status" -eq 1 ] && one_line_error'
check "piped empty input: says so" 'grep -q "holds no sound" "$work/err"'
# FLAC and CAF are read from a file only: on a pipe they are refused by
# name, redirected from their file they convert.
for format in flac caf; do
  name=${format^^}
  sox "$work/x.wav" "$work/x.$format"
  run_fed 'cat "$work/x.$format"' - "$work/f.bin"
  check "piped $name exits 1" '[ "$status" -eq 1 ] && one_line_error'
  check "piped $name: says it needs a file" 'grep -q "$name .*from a file" "$work/err"'
  check "piped $name: no output" '[ ! -e "$work/f.bin" ] && no_temporary "$work"'
  run "$work/x.$format" "$work/x-$format.bin"
  status=0
  "$bin" - "$work/f.bin" <"$work/x.$format" 2>"$work/err" || status=$?
  check "$name redirected from its file converts" \
    '[ "$status" -eq 0 ] && cmp -s "$work/f.bin" "$work/x-$format.bin"'
  rm -f "$work/f.bin"
done

# Results longer than the player loads, 598,016 bytes, are written with a
# warning naming the longest input that fits. At 8000 Hz in and out, frames
# are bits: 4,784,112 of them make exactly the largest file.
while read -r length rate warning; do
  sox -r 8000 -n -c 1 "$work/long.wav" synth "$length" sine 1000
  run "$work/long.wav" "$work/long.bin" --rate "$rate"
  size=$(size_of "$work/long.bin")
  check "$length at $rate converts" '[ "$status" -eq 0 ] && [ ! -s "$work/out" ]'
  if [ "$warning" = - ]; then
    check "$length at $rate ($size bytes): no warning" only_reach_line
  else
    check "$length at $rate ($size bytes): the reach line, then one warning" \
      '[ "$(wc -l <"$work/err")" -eq 2 ] && head -n 1 "$work/err" | grep -Eq "$(reach_pattern)" &&
      tail -n 1 "$work/err" | grep -q "^mksample: warning: $work/long.bin is $size bytes, more than the player can load (598016); at $rate bits per second at most $warning s of sound fit$"'
  fi
done <<'EOF'
4784112s 8000 -
4784120s 8000 598.0
450 11025 433.9
EOF

# Rates outside 292 to 192000 (whose word does not fit in 16 bits, or that
# are faster than any use), and rates that are no number.
for rate in 10 291 0 -5 192001 1000000 5000000 38181814 99999999999999999999 abc 11025.5 ''; do
  run "$work/x.wav" "$work/r.bin" --rate "$rate"
  check "rate '$rate' exits 2" '[ "$status" -eq 2 ]'
  check "rate '$rate': one line" one_line_error
  check "rate '$rate': no output" '[ ! -e "$work/r.bin" ] && no_temporary "$work"'
done
run "$work/x.wav" "$work/r.bin" --rate 192001
check "rate out of range: the line names the range" 'grep -q " 292 to 192000 " "$work/err"'
run "$work/x.wav" "$work/r.bin" --rate
check "--rate without a value exits 2" '[ "$status" -eq 2 ] && one_line_error'

# Wrong argument counts and --help.
# A usage error is one line that points to --help, never the whole usage.
usage_case() { # usage_case LABEL EXPECTED-LINE ARGS...
  local label="$1" line="$2"
  shift 2
  run "$@"
  check "$label exits 2" '[ "$status" -eq 2 ]'
  check "$label says one line pointing to --help" \
    '[ "$(cat "$work/err")" = "mksample: $line (try mksample --help)" ]'
}
usage_case "no arguments" "needs an input and an output file"
usage_case "one argument" "needs an input and an output file" "$work/x.wav"
usage_case "three arguments" "takes one input and one output file, not 3 files" \
  "$work/x.wav" "$work/r.bin" "$work/third"
usage_case "an unknown option" "unknown option --fast" --fast "$work/x.wav" "$work/r.bin"
usage_case "a rate out of range" "rate 5 is outside 292 to 192000 bits per second" \
  --rate 5 "$work/x.wav" "$work/r.bin"
run --help
check "--help exits 0" '[ "$status" -eq 0 ]'
check "--help prints the usage to stdout" 'grep -q "^Usage: mksample" "$work/out" && [ ! -s "$work/err" ]'
check "--help names the range of rates" 'grep -q "292 to 192000" "$work/out"'
check "--help says - is standard input or output" \
  'grep -q "may be - for standard input or standard output" "$work/out"'

# --version as the only argument: the project's version, as the other
# programs print it.
version=$(sed -nE 's/^project\(quorbo VERSION ([0-9.]+) .*/\1/p' "$source_dir/CMakeLists.txt")
run --version
check "--version exits 0" '[ "$status" -eq 0 ] && [ ! -s "$work/err" ]'
check "--version prints 'mksample (Quorbo kit) $version'" \
  '[ -n "$version" ] && [ "$(cat "$work/out")" = "mksample (Quorbo kit) $version" ]'
check "--version: the version spkplay prints" \
  '[ "$("$spkplay" --version | sed "s/^spkplay //")" = "$(sed "s/^mksample //" "$work/out")" ]'
run --version "$work/x.wav" "$work/v.bin"
check "--version with files exits 2" '[ "$status" -eq 2 ] && one_line_error'
check "--version with files: no output" '[ ! -e "$work/v.bin" ]'
if [ -w /dev/full ]; then
  status=0
  "$bin" --version >/dev/full 2>"$work/err" || status=$?
  check "--version to a full disk exits 1 with one line" \
    '[ "$status" -eq 1 ] && [ "$(wc -l <"$work/err")" -eq 1 ]'
fi

# The program's own file is never the output (mksample tone.wav mksample),
# named from its folder or by its whole path; the line names the program's
# file by its path without "." steps, however it was started.
mkdir -p "$work/own"
cp "$bin" "$work/own/mksample"
own_path="$(cd "$work/own" && pwd -P)/mksample"
for name in mksample "$work/own/mksample"; do
  for started in ./mksample .//./mksample "$work/own/./mksample"; do
    status=0
    (cd "$work/own" && exec timeout 60 "$started" "$work/x.wav" "$name") \
      >"$work/out" 2>"$work/err" || status=$?
    check "own file as $name, started as $started: refused in one line, status 1" \
      '[ "$status" -eq 1 ] && one_line_error && grep -q "which the program uses" "$work/err"'
    case "$started" in /*) shown="$work/own/mksample" ;; *) shown="$own_path" ;; esac
    check "own file as $name, started as $started: its path shown plainly" \
      'grep -qF "is the same file as $shown, which the program uses" "$work/err"'
    check "own file as $name: the program unchanged" 'cmp -s "$bin" "$work/own/mksample"'
  done
done

# Bits are never written to a terminal, as gzip refuses one.
if command -v script >/dev/null; then
  status=0
  script -qec "'$bin' '$work/x.wav' -" /dev/null >"$work/err" 2>&1 || status=$?
  check "- at a terminal: refused, status 1" '[ "$status" -eq 1 ]'
  check "- at a terminal: one line saying why" \
    '[ "$(tr -d "\r" <"$work/err")" = "mksample: cannot write standard output: it is a terminal; redirect it to a file or a pipe" ]'
fi

# Memory that runs out at any point is one line and status 2, never a crash
# inside libsoxr nor "libsoxr cannot be loaded"; with 9 MB the conversion is
# done. (A sanitizer's build needs far more address space than any limit
# here.) The steps are fine between 6 and 9 MB, where the libraries are
# loaded and the stream made.
if ! grep -q __asan_init "$bin"; then
  for kib in 4000 5000 $(seq 6000 250 9000) 12000; do
    # Below what the loader needs to start the program at all (its shared
    # libraries, more in some builds), there is nothing it could say.
    (ulimit -v "$kib" && exec "$bin" --version) >/dev/null 2>&1 || continue
    for rate in 11025 44100; do
      status=0
      (ulimit -v "$kib" && exec "$bin" "$work/x.wav" "$work/mem.bin" --rate "$rate") \
        >"$work/out" 2>"$work/err" || status=$?
      # A limit below what the loader needs for the libraries ends the run
      # before mksample starts (a clang build links more of them).
      [ "$status" -eq 127 ] && grep -q "error while loading shared libraries" "$work/err" && continue
      check "ulimit -v $kib, rate $rate: done, or one line and status 2 (got $status)" \
        '{ [ "$status" -eq 0 ] && [ -s "$work/mem.bin" ]; } ||
         { [ "$status" -eq 2 ] && [ "$(cat "$work/err")" = "mksample: out of memory" ]; }'
      rm -f "$work/mem.bin"
    done
  done
  # A build that maps the C++ runtime as shared libraries (clang's) needs
  # as much more to start as it needs more to convert: 9 MB, or 3.5 MB above
  # the least that --version starts in, whichever is more.
  floor=3000
  until (ulimit -v "$floor" && exec "$bin" --version) >/dev/null 2>&1 || [ "$floor" -ge 20000 ]; do
    floor=$((floor + 250))
  done
  enough=$((floor + 3500 > 9000 ? floor + 3500 : 9000))
  status=0
  (ulimit -v "$enough" && exec "$bin" "$work/x.wav" "$work/mem.bin") >"$work/out" 2>"$work/err" ||
    status=$?
  check "ulimit -v $enough: the conversion is done" '[ "$status" -eq 0 ] && [ -s "$work/mem.bin" ]'
fi

finish "e2e mksample"
