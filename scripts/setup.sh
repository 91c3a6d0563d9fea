#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test Norvane.
# Does nothing when everything is present.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  patch                        # applies plugin/juce-patches to a copy of JUCE's wrappers
  juce-modules-source          # JUCE 7 modules and CMake package
  libfftw3-dev                 # the vector kit's FFT
  libpugixml-dev               # the parser of preset and settings files
  googletest libgtest-dev libbenchmark-dev
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev libxrender-dev
  libgl-dev libpng-dev libjpeg-dev zlib1g-dev
  lv2-dev lilv-utils           # LV2 headers and lv2info/lv2ls
  liblilv-dev                  # the lilv host test of the LV2 build
  zam-plugins                  # a second FFTW user beside the LV2 build in the lilv host test
  locales                      # locale sources: the decimal-comma preset test builds one
  fonts-font-awesome fonts-roboto-unhinted   # fonts embedded in the plug-in window
  fonts-dejavu-core            # the fixed font folder of the editor tests
  xvfb xauth x11-utils         # the editor's real-host tests on a virtual display
  libxtst-dev                  # their pointer and keys (the X test extension)
  clang libclang-rt-14-dev     # libFuzzer for the fuzz tests
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
