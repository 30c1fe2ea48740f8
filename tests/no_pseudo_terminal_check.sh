#!/bin/sh
# Runs the terminal tests where no pseudo-terminal can be opened (/dev/ptmx
# hidden under /dev/null in a mount namespace of their own): each must be
# skipped with the reason, none may fail. Skipped itself (status 77) where
# no mount namespace can be made.
unit_tests=$1
end_to_end_tests=$2
hide='mount --bind /dev/null /dev/ptmx && exec "$@"'
if [ "$(id -u)" -eq 0 ]; then
  namespace="unshare --mount"
else
  namespace="unshare --map-root-user --mount"
fi
$namespace sh -c "$hide" hide true 2>/dev/null || { echo "no mount namespace can be made here"; exit 77; }

status=0
for run in "$unit_tests ProgressLineOnATerminal.*" "$end_to_end_tests KeyPause.*:ProgressLine.*"; do
  set -- $run
  output=$($namespace sh -c "$hide" hide "$1" --gtest_filter="$2" 2>&1)
  result=$?
  ran=$(printf '%s\n' "$output" | grep -c '^\[ RUN      \]')
  skipped=$(printf '%s\n' "$output" | grep -c '^\[  SKIPPED \] .* ([0-9]* ms)$')
  reasons=$(printf '%s\n' "$output" | grep -c 'no pseudo-terminal can be opened here (grantpt: ')
  echo "$2: status $result, $ran run, $skipped skipped, $reasons with the reason"
  if [ "$result" -ne 0 ] || [ "$ran" -eq 0 ] || [ "$skipped" -ne "$ran" ] || [ "$reasons" -ne "$ran" ]; then
    printf '%s\n' "$output"
    status=1
  fi
done
exit $status
