#!/bin/sh
# The checks of the code's form that CI runs (make check): every C++ file
# git tracks laid out as .clang-format says, and clang-tidy's checks of
# .clang-tidy without a finding on the program's and the gateway's code,
# and every field of the headers named as docs/hacking.md (Names) says.
# Usage: check-style.sh BUILD_DIR (a build configured with
# CMAKE_EXPORT_COMPILE_COMMANDS=ON, for clang-tidy's compile lines).
set -eu
build=${1:?usage: check-style.sh BUILD_DIR}
cd "$(dirname "$0")/.."

# Tables made by the programs in tools/ are laid out as those write them.
sources=$(git ls-files '*.cpp' '*.h' | grep -v -e 'src/platform/unicode_tables.cpp' -e 'src/reading/html_entities.h')

echo "clang-format: checking $(echo "$sources" | wc -l) files"
# shellcheck disable=SC2086  # one file name a word
clang-format --dry-run -Werror $sources

/usr/bin/python3 tools/check-names.py

jobs=$(nproc 2>/dev/null || echo 2)
tidied=$(git ls-files 'src/*.cpp' 'tools/*.cpp' | grep -v 'src/platform/unicode_tables.cpp')
echo "clang-tidy: checking $(echo "$tidied" | wc -l) files with $jobs jobs"
findings=$(echo "$tidied" | xargs -n 4 -P "$jobs" clang-tidy -p "$build" --quiet 2>/dev/null |
  grep -E '(warning|error):' || true)
if [ -n "$findings" ]; then
  echo "$findings" | sort -u
  echo "clang-tidy: $(echo "$findings" | sort -u | wc -l) findings"
  exit 1
fi
echo "clang-tidy: no findings"
