#!/usr/bin/env bash
# Runs a Windows program under the project's Wine prefix (used by ctest as the emulator).
source "$(dirname "$0")/env.sh"
exec wine "$@"
