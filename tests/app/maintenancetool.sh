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
  endless:--checkupdates) echo $$ > "$ORV_FAKE_TOOL_PID"; exec cat /dev/zero ;;
  endless-errors:--checkupdates) echo $$ > "$ORV_FAKE_TOOL_PID"; exec cat /dev/zero >&2 ;;
  zeros:--checkupdates) head -c 52428800 /dev/zero ;;
  letters:--checkupdates) head -c "$ORV_FAKE_TOOL_COUNT" /dev/zero | tr '\000' u ;;
esac
exit 0
