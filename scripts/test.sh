#!/usr/bin/env bash
# Installs what is missing, builds both trees and runs every test: host tests natively,
# Windows unit and end-to-end tests under Wine inside a virtual X display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh"
bash "$root/tests/wine/prefix.sh"
jobs=${RP_TEST_JOBS:-2}
status=0
(cd "$root/build/host" && ctest --output-on-failure -j "$jobs") || status=1
bash "$root/scripts/fuzz_smoke.sh" || status=1
xvfb-run -a -s "-screen 0 1024x768x24" bash "$root/tests/wine/session.sh" \
  ctest --test-dir "$root/build/windows" --output-on-failure -j "$jobs" --repeat until-pass:2 || status=1
exit $status
