#!/bin/sh
# Fails when a folder includes a project header from a folder it may not
# use: engine/ stands on nothing of the project's, common/ on engine/, each
# program's folder on those two, and matinv's ways of computing a
# determinant, each in a folder below invert/, on engine/ and on the ways
# listed before them; none includes invert/ itself; cluster/, matinv across
# the processes of a job, on invert/ and what it stands on.
root=$1
status=0
check() {
  folder=$1
  allowed=$2
  for file in "$root/$folder"/*.h "$root/$folder"/*.cpp; do
    [ -e "$file" ] || continue
    # The folder of each project header included: the path without its file.
    sed -n 's|^#include "\([a-z_/]*\)/[a-z_]*\.h"|\1|p' "$file" | while read -r used; do
      case " $allowed " in
        *" $used "*) ;;
        *) echo "$folder/${file##*/} includes from $used/"; exit 1 ;;
      esac
    done || status=1
  done
}
check engine "engine"
check common "engine common"
check multiply "engine common multiply"
check invert/exact "engine invert/exact"
check invert/expansion "engine invert/expansion"
check invert/chain "engine invert/expansion invert/chain"
check invert/nonzero "engine invert/nonzero"
check invert "engine common invert invert/exact invert/expansion invert/chain invert/nonzero"
check cluster "engine common invert cluster"
# Every folder of code is one of those above.
for folder in $(cd "$root" && find engine common multiply invert cluster -type d); do
  case " engine common multiply invert invert/exact invert/expansion invert/chain invert/nonzero cluster " in
    *" $folder "*) ;;
    *) echo "$folder/ has no include rule"; status=1 ;;
  esac
done
exit $status
