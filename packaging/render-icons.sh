#!/usr/bin/env bash
# Renders the program's icon (packaging/nomerix.svg) into the PNG files kept in the repository:
# the window icon's sizes compiled into the program (resources/pictures/abonteka-N.png) and the
# icon theme's sizes the package installs (packaging/icons/N.png). Run after changing the SVG;
# rsvg-convert comes with Debian's librsvg2-bin.
set -euo pipefail
cd "$(dirname "$0")/.."
for size in 16 22 32 48; do
  rsvg-convert -w "$size" -h "$size" packaging/nomerix.svg -o "resources/pictures/abonteka-$size.png"
done
for size in 48 128 256; do
  rsvg-convert -w "$size" -h "$size" packaging/nomerix.svg -o "packaging/icons/$size.png"
done
