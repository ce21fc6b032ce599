#!/bin/sh
# Runs the launcher (on its sample screen) without a usable window system: it must exit with status 1
# and say why on standard error in a line that starts with "Error: ".
# Usage: missing_window_system.sh LAUNCHER
errors=$(QT_QPA_PLATFORM=no-such-platform MOCK=ready "$1" 2>&1 >/dev/null)
status=$?
printf '%s\n' "$errors"
[ "$status" -eq 1 ] && printf '%s\n' "$errors" | grep -q '^Error: '
