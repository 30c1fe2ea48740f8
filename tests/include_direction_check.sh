#!/bin/sh
# Fails when a folder includes a project header from a folder it may not
# use: engine/ stands on nothing of the project's, common/ on engine/, and
# each program's folder on those two.
root=$1
status=0
check() {
  folder=$1
  allowed=$2
  for file in "$root/$folder"/*.h "$root/$folder"/*.cpp; do
    [ -e "$file" ] || continue
    grep -o '^#include "[a-z_]*/' "$file" | sed 's/^#include "//; s|/$||' | while read -r used; do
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
check invert "engine common invert"
exit $status
