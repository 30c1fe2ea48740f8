#!/usr/bin/env bash
# Runs every matinv dialogue of a table (made by dialogue_table), and dense
# inverses of 11 to 13 rows, through matinv and through matinv-mpi in jobs
# of one to four processes, their messages forced over TCP as between
# machines, and fails when any byte of standard output or standard error
# or any exit status differs. The four counts of processes run side by
# side, as a job's start is mostly waiting.
# Usage: cluster_check.sh mpiexec matinv matinv-mpi dialogue_table
set -uo pipefail
mpiexec=$1 matinv=$2 matinv_mpi=$3 dialogue_table=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/table" && "$dialogue_table" "$work/table" > /dev/null || exit 1

# Dense matrices of two-decimal entries.
for n in 11 12 13; do
  awk -v n="$n" 'BEGIN { srand(n); print n; for (i = 0; i < n * n; i++) printf "%.2f\n", rand() * 20 - 10 }' \
    > "$work/table/dense$n.matinv"
done

# A run in a new session without a controlling terminal, so the final pause
# returns at once, and never for long; its status, output and errors go to
# `output`. Open MPI starts as root only when told to, and says nothing of
# its own when told to be quiet.
run() {
  local input=$1 output=$2
  shift 2
  timeout 120 setsid -w "$@" < "$input" > "$output" 2> "$output.errors"
  echo $? > "$output.status"
}

for input in "$work/table"/*.matinv; do
  run "$input" "$input.alone" "$matinv"
done
for processes in 1 2 3 4; do
  (
    for input in "$work/table"/*.matinv; do
      run "$input" "$input.$processes" "$mpiexec" --allow-run-as-root --quiet --oversubscribe --mca pml ob1 \
        --mca btl tcp,self -n "$processes" "$matinv_mpi"
    done
  ) &
done
wait

compared=0
differ=0
for input in "$work/table"/*.matinv; do
  for processes in 1 2 3 4; do
    compared=$((compared + 1))
    for part in "" .errors .status; do
      if ! cmp -s "$input.alone$part" "$input.$processes$part"; then
        differ=$((differ + 1))
        echo "differs: ${input##*/} on $processes processes, status $(cat "$input.alone.status") alone," \
          "$(cat "$input.$processes.status") in the job"
        head -c 300 "$input.$processes.errors"
        break
      fi
    done
  done
done
echo "$compared dialogues compared, $differ differ"
[ "$compared" -gt 0 ] && [ "$differ" -eq 0 ]
