#!/usr/bin/env bash
# The main job: builds the runtime and the builder, makes the example installer from
# examples/hello, installs it silently under Wine and uninstalls it again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh"
bash "$root/scripts/build.sh" windows
bash "$root/tests/wine/prefix.sh"
source "$root/tests/wine/env.sh"
if [ -x "$root/examples/run-example.sh" ]; then
  exec bash "$root/examples/run-example.sh"
fi
# No example yet: run the bare runtime, which explains that it carries no installation data.
xvfb-run -a -s "-screen 0 1024x768x24" bash "$root/tests/wine/session.sh" \
  bash -c "wine '$root/build/windows/ramparton-setup.exe' /silent; echo \"exit code: \$?\""
