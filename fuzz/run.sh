#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time: first over the
# saved findings under fuzz/regressions/<target>/, then from the seed corpus
# under fuzz/corpus/<target>/ (copied, so that the checked-in seeds stay as
# they are). Any crash, leak, hang, memory blow-up or sanitizer report
# fails the run; the input that caused it is left in the work directory.
#
#   fuzz/run.sh BUILD_DIR [SECONDS_PER_TARGET] [PARALLEL_TARGETS]
set -euo pipefail

build=$(cd "$1" && pwd)
seconds=${2:-20}
parallel=${3:-2}
source_dir=$(cd "$(dirname "$0")" && pwd)
work="$build/fuzz-work"
rm -rf "$work"
mkdir -p "$work/tmp"
# Each target makes its own temporary directory in here.
export TMPDIR="$work/tmp"
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-}:print_stacktrace=1:halt_on_error=1"

run_target() {
  local binary=$1 name target corpus
  name=$(basename "$binary")
  target=${name#fuzz_}
  corpus="$work/corpus/$target"
  mkdir -p "$corpus" "$work/$target"
  if [ -d "$source_dir/corpus/$target" ]; then cp "$source_dir/corpus/$target"/* "$corpus"/; fi
  cd "$work/$target"
  local regressions="$source_dir/regressions/$target"
  if [ -d "$regressions" ] && [ -n "$(ls -A "$regressions")" ]; then
    if ! "$binary" -artifact_prefix="$work/$target/" -timeout=10 -rss_limit_mb=2048 "$regressions"/* >regressions.log 2>&1; then
      echo "FAIL $target: a saved finding fails again"; tail -40 regressions.log; return 1
    fi
  fi
  # The targets change into a directory of their own: findings are written
  # by absolute path.
  if "$binary" -artifact_prefix="$work/$target/" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -print_final_stats=1 "$corpus" >fuzz.log 2>&1; then
    echo "ok   $target: $(grep -o 'stat::number_of_executed_units: *[0-9]*' fuzz.log | grep -o '[0-9]*$') runs"
  else
    echo "FAIL $target (input saved in $work/$target)"; tail -60 fuzz.log; return 1
  fi
}
export -f run_target
export work source_dir seconds

targets=$(find "$build/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort)
[ -n "$targets" ] || { echo "no fuzz targets in $build/fuzz"; exit 1; }
echo "$targets" | xargs -P "$parallel" -I{} bash -c 'run_target "$@"' _ {}
