#!/usr/bin/env bash
# start | stop the one persistent wineserver that serves a whole test run.
# "start" also boots the prefix's background services with their output sent away; a service
# started later by a test program would inherit that program's pipes and keep ctest waiting.
source "$(dirname "$0")/env.sh"
case "${1:-}" in
  start)
    (wineserver -p </dev/null >/dev/null 2>&1 &)
    sleep 0.3
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true ;;
  stop)  wineserver -k >/dev/null 2>&1 || true ;;
esac
