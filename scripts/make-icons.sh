#!/usr/bin/env bash
# Draws the program's icon at the sizes desktops look for (packaging/icons/molkupd-<size>.png) and
# the window's own 32 x 32 one (resources/MAINICON.png). Each size is drawn, not scaled, so the
# word stays sharp; it is fitted inside a margin, so no letter touches the edge. The output is the
# same on every run (no time stamps in the files); run it again only to change the drawing.
#
#   make-icons.sh      needs ImageMagick and fonts-dejavu-extra
set -euo pipefail
cd "$(dirname "$0")/.."

font=/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf
[ -r "$font" ] || { echo "make-icons: $font not found (apt-get install fonts-dejavu-extra)" >&2; exit 1; }
convert=/usr/bin/convert
[ -x "$convert" ] || { echo "make-icons: ImageMagick not found (apt-get install imagemagick)" >&2; exit 1; }

draw() { # size, output
    local s=$1 out=$2 r corner text_w text_h
    r=$((s - 1))
    corner=$((s / 6))
    # The word takes at most 86 % of the width (a margin of 7 % each side) and half the height.
    text_w=$((s * 86 / 100))
    text_h=$((s / 2))
    "$convert" -size "${s}x${s}" xc:none \
        -fill '#1f3f9a' -draw "roundrectangle 0,0 $r,$r $corner,$corner" \
        \( -background none -fill white -font "$font" -size "${text_w}x${text_h}" -gravity center label:MOLK \) \
        -gravity center -composite \
        -strip -define png:exclude-chunks=date,time PNG32:"$out"
}

for size in 32 48 64 128 256; do
    draw "$size" "packaging/icons/molkupd-$size.png"
done
cp packaging/icons/molkupd-32.png resources/MAINICON.png
echo "make-icons: packaging/icons/molkupd-{32,48,64,128,256}.png and resources/MAINICON.png"
