#!/usr/bin/env bash
# Draws the page's icons from the program's own (data/icons/*.svg): the
# 192 and 512 pixel ones an installed page asks for, and a maskable one for
# launchers that cut icons into circles or rounded squares. The machine has
# no SVG renderer but the browser, so Debian's Chromium draws them; the
# results are committed, and this is run again only when the icon changes.
#
# Usage: scripts/web-icons.sh
#
# The maskable icon fills its whole square with the scene's dark blue and
# draws the picture at 75 % in its middle: its farthest corner (the ground's
# edge) then lies 0.38 of the size from the centre, inside the circle of 0.4
# that launchers keep whatever shape they cut.
set -euo pipefail

log() { echo "web-icons: $*" >&2; }

cd "$(dirname "$0")/.."
svg=$PWD/data/icons/io.github.vemtor.vemtor.svg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# draw NAME SIZE OUT: NAME's page at SIZE x SIZE pixels into OUT.
draw() {
  timeout 60 chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars \
    --default-background-color=00000000 --force-device-scale-factor=1 \
    --user-data-dir="$work/profile" --window-size="$2,$2" \
    --screenshot="$3" "file://$work/$1.html" 2>/dev/null
  [ -s "$3" ] || { log "Chromium drew no $3"; exit 1; }
}

cp "$svg" "$work/icon.svg"
cat >"$work/any.html" <<'HTML'
<!DOCTYPE html><body style="margin:0;background:transparent">
<img src="icon.svg" style="display:block;width:100vw;height:100vh"></body>
HTML
cat >"$work/maskable.html" <<'HTML'
<!DOCTYPE html><body style="margin:0;background:#000080;display:flex;height:100vh;
align-items:center;justify-content:center"><img src="icon.svg" style="width:75vw;height:75vh">
</body>
HTML
for size in 192 512; do
  mkdir -p "data/icons/${size}x$size"
  draw any "$size" "$PWD/data/icons/${size}x$size/io.github.vemtor.vemtor.png"
done
draw maskable 512 "$PWD/web/icon-maskable-512.png"
