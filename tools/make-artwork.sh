#!/usr/bin/env bash
# Remakes the bitmap artwork in resources/images from its sources:
#   steel.jpg            the brushed-steel tile (generated, fixed seed)
#   veltDigitalLogo.png  the maker's badge, rasterised from resources/artwork
# Usage: tools/make-artwork.sh [BUILD_DIR]   (after building norvane-artwork)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
tool="${1:-$root/build}/tools/norvane-artwork"
images="$root/resources/images"

"$tool" steel "$images/steel.jpg"
"$tool" png "$root/resources/artwork/veltDigitalLogo.svg" "$images/veltDigitalLogo.png" 83 32
