#!/usr/bin/env bash
# Runs every libFuzzer binary in a folder for a few seconds from its seed corpus.
set -euo pipefail
dir=${1:?fuzzer folder}
seconds=${2:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
ran=0
for f in "$dir"/fuzz_*; do
  name=$(basename "$f")
  work=$(mktemp -d)
  if [ -d "$root/tests/fuzz/corpus/$name" ]; then
    cp -r "$root/tests/fuzz/corpus/$name/." "$work/"
  fi
  echo "== $name (${seconds}s)"
  ASAN_OPTIONS=detect_leaks=0 "$f" -max_total_time="$seconds" -max_len=65536 "$work" 2>&1 | tail -n 3
  rm -rf "$work"
  ran=$((ran + 1))
done
echo "fuzz: $ran targets ran"
[ "$ran" -gt 0 ]
