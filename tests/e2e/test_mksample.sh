#!/usr/bin/env bash
# mksample end to end: a 1 kHz tone becomes a file of the right size, word and
# period; bad inputs, outputs and rates fail cleanly and leave nothing behind.
# Conditions are handed to check() in single quotes and expanded when it runs.
# shellcheck disable=SC2016,SC2034
set -euo pipefail

bin="${QUORBO_BIN:?QUORBO_BIN names the folder of the built programs}/mksample"
work="$(mktemp -d)"
trap 'chmod -R u+w "$work" 2>/dev/null || true; rm -rf "$work"' EXIT

. "$(dirname "$0")/checks.sh"

# Runs mksample, keeping its exit status in $status, stdout in $work/out and
# stderr in $work/err.
run() {
  status=0
  "$bin" "$@" >"$work/out" 2>"$work/err" || status=$?
}

# One line on stderr that names the program, nothing on stdout.
one_line_error() {
  [ "$(wc -l <"$work/err")" -eq 1 ] && grep -q '^mksample: ' "$work/err" && [ ! -s "$work/out" ]
}

# The size and the timing word of a file, empty when it is missing.
size_of() { stat -c %s "$1" 2>/dev/null || true; }
word_of() { od -An -tu2 --endian=little -N2 "$1" 2>/dev/null | tr -d ' ' || true; }

sox -n -r 44100 -c 2 "$work/x.wav" synth 0.5 sine 1000

# The tone at the default rate: 2 + ceil(0.5 s x 11025 bits / 8) = 692 bytes.
run "$work/x.wav" "$work/x.bin"
check "tone converts" '[ "$status" -eq 0 ]'
check "quiet on success" '[ ! -s "$work/err" ] && [ ! -s "$work/out" ]'
size=$(size_of "$work/x.bin")
check "size $size is 692 +-1" '[ "${size:-0}" -ge 691 ] && [ "$size" -le 693 ]'
check "no partial file left" '[ ! -e "$work/x.bin.partial" ]'
word=$(word_of "$work/x.bin")
check "timing word $word is 1732" '[ "$word" = 1732 ]'

# One rise (0 bit then 1 bit) per cycle of the tone: about 500 in 0.5 s.
rises=$(tail -c +3 "$work/x.bin" 2>/dev/null | od -An -v -tu1 | python3 -c '
import sys
bits = "".join(format(int(b), "08b") for b in sys.stdin.read().split())
print(bits.count("01"))' || true)
check "rises $rises are 500 +-10%" '[ "${rises:-0}" -ge 450 ] && [ "$rises" -le 550 ]'

# Another rate, given as --rate=HZ before the files: its own word and length.
run --rate=8000 "$work/x.wav" "$work/x8.bin"
check "rate 8000 converts" '[ "$status" -eq 0 ]'
word=$(word_of "$work/x8.bin")
check "timing word $word is 2386 at 8000" '[ "$word" = 2386 ]'
size=$(size_of "$work/x8.bin")
check "size $size at 8000 is 502 +-1" '[ "${size:-0}" -ge 501 ] && [ "$size" -le 503 ]'

# A missing input.
run "$work/missing.wav" "$work/m.bin"
check "missing input exits 1" '[ "$status" -eq 1 ]'
check "missing input: one line" one_line_error
check "missing input: the line names the file" 'grep -q "missing.wav" "$work/err"'
check "missing input: no output" '[ ! -e "$work/m.bin" ] && [ ! -e "$work/m.bin.partial" ]'

# A file that is not sound, and a sound with no frames.
echo "not a sound" >"$work/text.wav"
run "$work/text.wav" "$work/t.bin"
check "text input exits 1" '[ "$status" -eq 1 ]'
check "text input: one line" one_line_error
check "text input: no output" '[ ! -e "$work/t.bin" ] && [ ! -e "$work/t.bin.partial" ]'
sox -n -r 8000 -c 1 "$work/empty.wav" trim 0 0
run "$work/empty.wav" "$work/e.bin"
check "empty input exits 1" '[ "$status" -eq 1 ]'
check "empty input: one line" one_line_error
check "empty input: says so" 'grep -q "holds no sound" "$work/err"'
check "empty input: no output" '[ ! -e "$work/e.bin" ] && [ ! -e "$work/e.bin.partial" ]'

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

# Rates whose word does not fit in 16 bits, and rates that are no number.
for rate in 10 291 0 -5 38181814 abc 11025.5 ''; do
  run "$work/x.wav" "$work/r.bin" --rate "$rate"
  check "rate '$rate' exits 2" '[ "$status" -eq 2 ]'
  check "rate '$rate': one line" one_line_error
  check "rate '$rate': no output" '[ ! -e "$work/r.bin" ] && [ ! -e "$work/r.bin.partial" ]'
done
run "$work/x.wav" "$work/r.bin" --rate
check "--rate without a value exits 2" '[ "$status" -eq 2 ] && one_line_error'

# Wrong argument counts and --help.
usage_case() { # usage_case LABEL ARGS...
  local label="$1"
  shift
  run "$@"
  check "$label exits 2" '[ "$status" -eq 2 ]'
  check "$label prints the usage to stderr" 'grep -q "^Usage: mksample" "$work/err"'
}
usage_case "no arguments"
usage_case "one argument" "$work/x.wav"
usage_case "three arguments" "$work/x.wav" "$work/r.bin" "$work/third"
run --help
check "--help exits 0" '[ "$status" -eq 0 ]'
check "--help prints the usage to stdout" 'grep -q "^Usage: mksample" "$work/out" && [ ! -s "$work/err" ]'

finish "e2e mksample"
