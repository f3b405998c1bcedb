#!/usr/bin/env bash
# Builds the fuzz programs (clang, libFuzzer; build/fuzz) and runs each for a few seconds over its
# corpus, which is kept in build/fuzz/corpus between runs and starts from the seeds that
# fuzz_seeds writes. A crash, a sanitizer report, a leak or a hang fails the run; the input is
# saved in build/fuzz/crashes. RP_FUZZ_SECONDS sets the time of each program (default 3).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build/fuzz
seconds=${RP_FUZZ_SECONDS:-3}
jobs=${RP_JOBS:-$(nproc)}
if ! command -v clang++ >/dev/null; then
  echo "fuzz smoke: no clang++, skipped"
  exit 0
fi
if [ ! -f "$dir/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DRP_FUZZ=ON -DRP_TESTS=OFF >/dev/null || exit 1
fi
cmake --build "$dir" -j "$jobs" >"$dir/build.log" 2>&1 || { tail -30 "$dir/build.log"; exit 1; }
rm -rf "$dir/seeds"
runtime=$root/build/windows/ramparton-setup.exe
"$dir/fuzz_seeds" "$dir/seeds" $([ -f "$runtime" ] && echo "$runtime") || exit 1
mkdir -p "$dir/crashes"
status=0
for program in "$dir"/fuzz_*; do
  name=$(basename "$program")
  [ "$name" = fuzz_seeds ] && continue
  [ -x "$program" ] || continue
  target=${name#fuzz_}
  mkdir -p "$dir/corpus/$target"
  seeds=()
  [ -d "$dir/seeds/$target" ] && seeds=("$dir/seeds/$target")
  if "$program" "$dir/corpus/$target" "${seeds[@]}" -max_total_time="$seconds" -rss_limit_mb=2048 \
      -malloc_limit_mb=512 -timeout=10 -print_final_stats=1 -artifact_prefix="$dir/crashes/$target-" >"$dir/$target.log" 2>&1; then
    echo "fuzz smoke: $name ok ($(grep -o 'stat::number_of_executed_units: [0-9]*' "$dir/$target.log" | grep -o '[0-9]*$' || echo '?') runs)"
  else
    echo "fuzz smoke: $name FAILED"
    grep -E "ERROR|SUMMARY|runtime error" "$dir/$target.log" | head -20
    status=1
  fi
done
exit $status
