#!/usr/bin/env bash
# A job of three matinv-mpi processes inverting a 14x14 loses one of them
# mid-run, killed: the job must end within ten seconds with a non-zero
# status, a message naming the lost process and no result written, and
# leave no process of it behind; the same when the first process, which
# holds the dialogue, is the one lost.
# Usage: cluster_fault_check.sh mpiexec matinv-mpi
set -uo pipefail
mpiexec=$1 matinv_mpi=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mark="CLUSTER_FAULT_CHECK=$$"
export "${mark?}"
awk 'BEGIN { srand(14); print 14; for (i = 0; i < 196; i++) printf "%.2f\n", rand() * 20 - 10 }' > "$work/input"

# The processes of this check's jobs, the rank `rank`'s alone if given.
processes() {
  for environ in /proc/[0-9]*/environ; do
    variables=$({ tr '\0' '\n' < "$environ"; } 2> /dev/null) || continue
    grep -qx "$mark" <<< "$variables" || continue
    [ -z "${1:-}" ] || grep -qx "OMPI_COMM_WORLD_RANK=$1" <<< "$variables" || continue
    pid=${environ#/proc/}
    echo "${pid%/environ}"
  done
}

failed=0
for lost in 1 0; do
  rm -f "$work/status"
  (
    timeout 300 setsid -w "$mpiexec" --allow-run-as-root --oversubscribe --mca pml ob1 --mca btl tcp,self \
      -x "${mark%%=*}" -n 3 "$matinv_mpi" < "$work/input" > "$work/output" 2> "$work/errors"
    echo $? > "$work/status"
  ) &
  # Once the dialogue is read and the work under way.
  for _ in $(seq 300); do grep -q "The result is" "$work/output" 2> /dev/null && break; sleep 0.1; done
  sleep 1
  victim=$(processes "$lost" | head -n 1)
  if [ -z "$victim" ]; then
    echo "rank $lost: no process found"
    failed=1
    wait
    continue
  fi
  kill -KILL "$victim"
  start=$(date +%s)
  while [ ! -s "$work/status" ] && [ $(($(date +%s) - start)) -le 20 ]; do sleep 0.1; done
  took=$(($(date +%s) - start))
  wait
  status=$(cat "$work/status")
  echo "rank $lost lost: status $status after ${took} s; $(grep -m 1 "rank $lost" "$work/errors")"
  [ "$took" -le 10 ] || { echo "rank $lost: the job took ${took} s to end"; failed=1; }
  [ "$status" != 0 ] || { echo "rank $lost: status 0"; failed=1; }
  ! grep -q "|" "$work/output" || { echo "rank $lost: a result was written"; failed=1; }
  grep -q "rank $lost" "$work/errors" || { echo "rank $lost: no message names the lost process"; failed=1; }
  sleep 2
  [ -z "$(processes)" ] || { echo "rank $lost: processes left behind: $(processes)"; failed=1; }
done
exit $failed
