#!/usr/bin/env bash
# Builds the plain C++ parts (kit, signal library and whatever else builds
# without JUCE) twice more and runs their tests there:
#   build-asan  AddressSanitizer + UndefinedBehaviorSanitizer
#   build-tsan  ThreadSanitizer (the kit compiled for a single target), only
#               the tests that start threads
# Any finding fails the run. Usage: scripts/sanitize.sh [asan] [tsan]
# SANITIZE_PLUGIN=ON adds the plug-in, its shell and real-host tests to the
# AddressSanitizer build (JUCE compiled once more: not part of CI).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${JOBS:-$(nproc)}"
kinds=("$@")
[ ${#kinds[@]} -gt 0 ] || kinds=(asan tsan)

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

configure() {
  local folder="$1"
  shift
  cmake -S . -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DNORVANE_BUILD_PLUGIN="${plugin:-OFF}" -DNORVANE_BUILD_BENCHMARKS=OFF -DNORVANE_BUILD_FUZZERS=OFF "${launcher[@]}" "$@"
  cmake --build "$folder" -j "$jobs"
}

suppressions="$PWD/scripts/sanitizer-suppressions"
for kind in "${kinds[@]}"; do
  case "$kind" in
  asan)
    plugin="${SANITIZE_PLUGIN:-OFF}" configure build-asan -DNORVANE_SANITIZER=address,undefined
    ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1" \
      LSAN_OPTIONS="suppressions=$suppressions/lsan.supp" \
      UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
      ctest --test-dir build-asan --output-on-failure -j "$jobs"
    ;;
  tsan)
    configure build-tsan -DNORVANE_SANITIZER=thread -DNORVANE_KIT_TARGET_CLONES=OFF
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1" \
      ctest --test-dir build-tsan --output-on-failure -j "$jobs"
    ;;
  *)
    echo "unknown sanitizer build: $kind (asan or tsan)" >&2
    exit 2
    ;;
  esac
done
