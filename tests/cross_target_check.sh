#!/usr/bin/env bash
# Runs every dialogue of a table (made by dialogue_table) through the
# native programs and through a build for another processor, and fails when
# any byte of standard output or any exit status differs.
# Usage: cross_target_check.sh table native-build target-build [runner...]
# where the runner, qemu-aarch64 -L /usr/aarch64-linux-gnu say, starts the
# target's programs; without one they run directly.
set -uo pipefail
table=$1 native=$2 target=$3
shift 3
runner=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A run in a new session without a controlling terminal, so the final pause
# returns at once, and never for long.
run() {
  local input=$1 output=$2
  shift 2
  timeout 120 setsid -w "$@" < "$input" > "$output" 2> /dev/null
  echo $?
}

compared=0
differ=0
for input in "$table"/[0-9]*.mat*; do
  program=${input##*.}
  expected=$(run "$input" "$work/expected" "$native/$program")
  got=$(run "$input" "$work/got" "${runner[@]}" "$target/$program")
  compared=$((compared + 1))
  if [ "$expected" != "$got" ] || ! cmp -s "$work/expected" "$work/got"; then
    differ=$((differ + 1))
    name=$(grep "^${input##*/}"$'\t' "$table/names" | cut -f2)
    echo "differs: ${input##*/} ($name): status $expected natively, $got on the target"
  fi
done
echo "$compared dialogues compared, $differ differ"
[ "$compared" -gt 0 ] && [ "$differ" -eq 0 ]
