#!/usr/bin/env bash
# pixshau end to end: pictures written by ImageMagick and netpbm are shown in
# the mode their size calls for, and the PNG of the screen matches what
# pcxtoppm decodes from the same file, allowing only for the DAC's six bits;
# exit statuses and silence on bad input. The picture checks are a part of
# their own: they need Pillow.
# ctest parts: pictures
# Conditions are handed to check() in single quotes and expanded when it runs.
# shellcheck disable=SC2016
set -euo pipefail

. "$(dirname "$0")/checks.sh"

bin="${QUORBO_BIN:?QUORBO_BIN names the folder of the built programs}/pixshau"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# Runs pixshau with QUORBO_VIDEO=$video, keeping the status in $status.
video=none
run() {
  status=0
  QUORBO_VIDEO="$video" QUORBO_CLOCK=fast "$bin" "$@" >out 2>err </dev/null || status=$?
}
quiet() { [ ! -s out ] && [ ! -s err ]; }
# Nothing on standard output, and on standard error the kit's one English
# line saying why.
hinted() { [ ! -s out ] && [ "$(wc -l <err)" -eq 1 ] && grep -q "^pixshau: $1" err; }

# ---- exit statuses: no picture needed ----

if [ "${1:-}" != pictures ]; then
  printf 'not a picture' >NOTPCX.PCX
  : >EMPTY.PCX
  run
  check "no argument: status 0" '[ "$status" -eq 0 ] && hinted "no picture named"'
  run missing
  check "missing file: status 1" '[ "$status" -eq 1 ] && hinted "cannot open missing.PCX: no such file"'
  run notpcx
  check "no PCX file: status 1" '[ "$status" -eq 1 ] && hinted "notpcx.PCX is no PCX picture"'
  run EMPTY.PCX
  check "empty file: status 1" '[ "$status" -eq 1 ] && hinted "EMPTY.PCX is no PCX picture (it is empty)"'
  finish "e2e pixshau"
fi

# ---- pictures ----

python=""
for p in python3 /usr/bin/python3; do
  if "$p" -c 'import PIL' 2>/dev/null; then
    python="$p"
    break
  fi
done

convert -size 640x480 gradient:blue-yellow -colors 16 ppm:- | ppmtopcx >g640x480.pcx 2>/dev/null
video="$work/probe.png"
run g640x480.pcx
[ -n "$python" ] || skip "no python3 with PIL to read the PNG files"
if [ ! -s probe.png ]; then
  check "pixshau writes a PNG of the screen" false
  finish "e2e pixshau pictures"
fi

# The screen shows the picture as pcxtoppm decodes it, cut to the screen (and
# in the 16-colour modes to whole bytes), within the DAC's rounding.
same_picture() { # PCX PNG WIDTH HEIGHT LAYOUT
  pcxtoppm "$1" >ref.ppm 2>/dev/null
  "$python" - "$2" ref.ppm "$3" "$4" "$5" <<'EOF'
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("RGB")
ref = Image.open(sys.argv[2]).convert("RGB")
width, height, layout = int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
if shot.size != (width, height):
    sys.exit(f"the screen is {shot.size[0]}x{shot.size[1]}")
w, h = min(ref.width, width), min(ref.height, height)
if layout == "planar":
    w -= w % 8
a, b = shot.load(), ref.load()
for y in range(h):
    for x in range(w):
        if any(abs(p - q) > 3 for p, q in zip(a[x, y], b[x, y])):
            sys.exit(f"pixel {x},{y}: {a[x, y]} on the screen, {b[x, y]} in the file")
EOF
}

shows() { # NAME PCX WIDTH HEIGHT LAYOUT [NOTE]: the run succeeds and the screen matches;
  # silent, or with NOTE the kit's one line that starts so
  video="$work/$1.png"
  run "$2"
  if [ $# -ge 6 ]; then
    note="$6"
    check "$1: status 0, the note \"$note\"" '[ "$status" -eq 0 ] && hinted "$note"'
  else
    check "$1: status 0, silent" '[ "$status" -eq 0 ] && quiet'
  fi
  verdict=0
  same_picture "$2" "$work/$1.png" "$3" "$4" "$5" || verdict=$?
  check "$1: the same picture on a $3x$4 screen" '[ "$verdict" -eq 0 ]'
}

# The last row of a cut file's screen shows the colour of a pixel whose bits
# are all set (15 for four planes, 7 for three) from the header's palette.
all_ones_at_bottom() { # PNG PCX
  "$python" - "$1" "$2" <<'EOF'
import sys
from PIL import Image
shot = Image.open(sys.argv[1]).convert("RGB")
header = open(sys.argv[2], "rb").read(68)
n = (1 << header[65]) - 1
want = tuple((v >> 2 << 2) | (v >> 6) for v in header[16 + 3 * n:16 + 3 * n + 3])
got = shot.getpixel((5, shot.height - 1))
sys.exit(0 if got == want else f"{got} is not {want}")
EOF
}

sixteen() { # WIDTH HEIGHT FILE
  convert -size "$1x$2" gradient:red-blue -swirl 120 -colors 16 ppm:- | ppmtopcx >"$3" 2>/dev/null
}
sixteen 640 480 p640x480.pcx
sixteen 640 350 p640x350.pcx
sixteen 640 200 p640x200.pcx
sixteen 320 200 p320x200.pcx
sixteen 321 200 p321x200.pcx
sixteen 320 201 p320x201.pcx
sixteen 800 600 p800x600.pcx
sixteen 100 60 p100x60.pcx
convert rose: -colors 4 ppm:- | ppmtopcx >four.pcx 2>/dev/null
convert rose: -monochrome ppm:- | ppmtopcx >mono.pcx 2>/dev/null
convert -size 64x48 xc:red -colors 16 PCX:im_red.pcx
convert rose: -colors 256 im_rose.pcx
convert -size 640x480 gradient:red-green -swirl 200 -colors 256 PCX:im_big.pcx
convert rose: -colors 200 ppm:- | ppmtopcx -8bit >n_rose.pcx 2>/dev/null

shows gradient g640x480.pcx 640 480 planar
shows 640x480 p640x480.pcx 640 480 planar
shows 640x350 p640x350.pcx 640 350 planar
shows 640x200 p640x200.pcx 640 200 planar
shows 320x200 p320x200.pcx 320 200 planar
shows 321x200 p321x200.pcx 640 200 planar \
  "p321x200.pcx is 321 pixels wide, no multiple of 8: its last 1 column is not shown"
shows 320x201 p320x201.pcx 640 350 planar
shows 800x600 p800x600.pcx 640 480 planar
shows 100x60 p100x60.pcx 320 200 planar \
  "p100x60.pcx is 100 pixels wide, no multiple of 8: its last 4 columns are not shown"
# The rose of ImageMagick is 70 pixels wide.
shows four-colours four.pcx 320 200 planar "four.pcx is 70 pixels wide"
shows monochrome mono.pcx 320 200 planar "mono.pcx is 70 pixels wide"
shows im-red im_red.pcx 320 200 chained
shows im-rose im_rose.pcx 320 200 chained
shows im-640x480-256 im_big.pcx 320 200 chained
shows netpbm-rose n_rose.pcx 320 200 chained

# Found by DOS letter-case rules, with ".PCX" appended.
cp p320x200.pcx titel.pcx
video="$work/titel.png"
run TITEL
check "TITEL finds titel.pcx" '[ "$status" -eq 0 ] && [ -s titel.png ]'

# A file that ends early: the rest shows as the byte 0xFF in every plane.
head -c 3000 p640x480.pcx >cut.pcx
video="$work/cut.png"
run cut.pcx
check "cut file: status 0" '[ "$status" -eq 0 ]'
verdict=0
all_ones_at_bottom cut.png cut.pcx || verdict=$?
check "cut file: the missing rows in the all-ones colour" '[ "$verdict" -eq 0 ]'

finish "e2e pixshau pictures"
