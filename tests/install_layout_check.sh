#!/bin/sh
# Installs the build into a fresh prefix: both programs in bin, both pages
# in share/man/man1.
set -e
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake" --install "$build" --prefix "$prefix" >/dev/null
for program in matmul matinv; do
  test -x "$prefix/bin/$program" || { echo "missing bin/$program"; exit 1; }
  test -f "$prefix/share/man/man1/$program.1" || { echo "missing share/man/man1/$program.1"; exit 1; }
done
