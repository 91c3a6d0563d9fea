#!/usr/bin/env bash
# Starts the Standalone application on a virtual X display and checks that it
# shows a window large enough for the editor; then ends it.
set -euo pipefail
app="$1"
artefacts="$2"
mkdir -p "$artefacts"

if [ -z "${NORVANE_IN_XVFB:-}" ]; then
  NORVANE_IN_XVFB=1 exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

# A home of its own: the application keeps its settings and presets there.
home="$(mktemp -d)"
HOME="$home" XDG_CONFIG_HOME="$home/.config" "$app" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$home"' EXIT

for _ in $(seq 1 100); do
  if info="$(xwininfo -root -tree 2>/dev/null | grep '"Norvane"')"; then
    size="$(echo "$info" | grep -oE '[0-9]+x[0-9]+\+' | head -1 | tr -d '+')"
    width="${size%x*}"
    height="${size#*x}"
    if [ "$width" -ge 640 ] && [ "$height" -ge 480 ]; then
      xwininfo -root -tree > "$artefacts/standalone-windows.txt"
      echo "Norvane window ${width}x${height}"
      kill -TERM "$pid"
      wait "$pid" || true
      exit 0
    fi
  fi
  kill -0 "$pid" 2>/dev/null || { echo "Standalone ended early"; exit 1; }
  sleep 0.1
done
echo "no Norvane window of at least 640x480 appeared"
xwininfo -root -tree || true
exit 1
