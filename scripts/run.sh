#!/usr/bin/env bash
# The main job: set up, build, install the plug-in for the current user, and
# render a generated test file through the installed VST3.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh

artefacts=build/plugin/Norvane_artefacts/Release
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/Norvane.vst3" "$HOME/.lv2/Norvane.lv2"
cp -r "$artefacts/VST3/Norvane.vst3" "$HOME/.vst3/"
cp -r "$artefacts/LV2/Norvane.lv2" "$HOME/.lv2/"
echo "Installed $HOME/.vst3/Norvane.vst3 and $HOME/.lv2/Norvane.lv2"

mkdir -p out
render=build/tools/norvane-render
"$render" --make-test-signal out/test-signal.wav
"$render" "$HOME/.vst3/Norvane.vst3" out/test-signal.wav out/norvane.wav
