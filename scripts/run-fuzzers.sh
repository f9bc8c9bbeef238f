#!/usr/bin/env bash
# Runs every libFuzzer binary in a folder for a few seconds from its seed corpus. A crash
# leaves its input in <folder>/artifacts and fails the run.
set -euo pipefail
dir=${1:?fuzzer folder}
seconds=${2:-5}
root=$(cd "$(dirname "$0")/.." && pwd)
artifacts="$dir/artifacts"
mkdir -p "$artifacts"
shopt -s nullglob
ran=0
failed=0
for f in "$dir"/fuzz_*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  work=$(mktemp -d)
  log=$(mktemp)
  if [ -d "$root/tests/fuzz/corpus/$name" ]; then
    cp -r "$root/tests/fuzz/corpus/$name/." "$work/"
  fi
  echo "== $name (${seconds}s)"
  if ASAN_OPTIONS=detect_leaks=0 "$f" -max_total_time="$seconds" -max_len=65536 \
       -artifact_prefix="$artifacts/$name-" "$work" >"$log" 2>&1; then
    tail -n 1 "$log"
  else
    tail -n 60 "$log"
    echo "fuzz: $name FAILED (input kept in $artifacts)"
    failed=$((failed + 1))
  fi
  rm -rf "$work" "$log"
  ran=$((ran + 1))
done
echo "fuzz: $ran targets ran, $failed failed"
[ "$ran" -gt 0 ] && [ "$failed" -eq 0 ]
