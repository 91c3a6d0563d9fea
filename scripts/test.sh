#!/usr/bin/env bash
# Runs every test: sets up and builds first, then the unit tests, the shell
# tests and the real-host tests through ctest, then the plain C++ tests again
# under the sanitizers (scripts/sanitize.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
jobs="${JOBS:-$(nproc)}"
ctest --test-dir build --output-on-failure -j "$jobs"
scripts/sanitize.sh
