#!/bin/sh
# Stands in for the installer's maintenance tool; the test picks its answer.
[ -n "$ORV_FAKE_TOOL_LOG" ] && echo "$*" >> "$ORV_FAKE_TOOL_LOG"
case "$ORV_FAKE_TOOL_MODE:$1" in
  blank:--checkupdates) printf '\n' ;;
  failing:--checkupdates) echo "update 1.2"; exit 3 ;;
  slow:--checkupdates) sleep 1; echo "update 1.2" ;;
  crash:--checkupdates) echo "update 1.2"; kill -SEGV $$ ;;
  nul:--checkupdates) printf '\000update 1.2\n' ;;
  hung:--checkupdates) echo "update 1.2"; echo $$ > "$ORV_FAKE_TOOL_PID"; exec sleep 600 ;;
esac
exit 0
