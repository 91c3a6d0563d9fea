#!/usr/bin/env bash
# A plug-in module lives in the host's process beside the host's own
# libraries: it may export its format's entry points (and the standard
# library's template code, the same everywhere), never the libraries it
# carries inside, such as JUCE's copies of lilv, serd, sord and sratom.
# Usage: exports-only-entry-points.sh MODULE ENTRY_POINT...
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 MODULE ENTRY_POINT..."; exit 2; }
module=$1
shift
exported=$(nm -D --defined-only "$module" | awk '{ print $3 }')
unexpected=$(echo "$exported" | grep -v -x -F "${@/#/-e}" | grep -v -E '^_ZN?St' || true)
if [ -n "$unexpected" ]; then
  echo "$module exports $(echo "$unexpected" | wc -l) symbols besides its entry points, for example:"
  echo "$unexpected" | head -10
  exit 1
fi
for entry in "$@"; do
  echo "$exported" | grep -q -x -F "$entry" || { echo "$module lacks $entry"; exit 1; }
done
