#!/usr/bin/env bash
# Runs a command (by default the Windows ctest run) with one persistent wineserver; meant to be
# started inside xvfb-run so that the prefix's desktop and every test window share one display.
source "$(dirname "$0")/env.sh"
bash "$(dirname "$0")/server.sh" start
trap 'bash "$(dirname "$0")/server.sh" stop' EXIT
"$@"
