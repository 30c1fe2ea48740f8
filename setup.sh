#!/bin/sh
# Installs, on Debian and its kin, the packages the project needs that the
# machine lacks, through sudo where the user is not root:
#   sh setup.sh build   to build the programs
#   sh setup.sh test    to build them and run the tests and benchmarks too
#   sh setup.sh ci      for everything .ci/run checks besides
# Each set includes the ones before it.
set -eu

build="cmake make g++ pkg-config libgoogle-perftools-dev"
test="libgtest-dev libbenchmark-dev groff-base valgrind libopenmpi-dev openmpi-bin openssh-client"
ci="clang clang-format clang-tidy libclang-rt-dev qemu-user
    g++-i686-linux-gnu g++-aarch64-linux-gnu g++-s390x-linux-gnu"

case "${1:-}" in
  build) wanted=$build ;;
  test) wanted="$build $test" ;;
  ci) wanted="$build $test $ci" ;;
  *) echo "usage: sh setup.sh build|test|ci" >&2; exit 2 ;;
esac

missing=""
for package in $wanted; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$' ||
    missing="$missing $package"
done
[ -n "$missing" ] || exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null; then
  as_root=sudo
else
  echo "setup.sh: these packages are missing, and installing them needs root or sudo:$missing" >&2
  echo "setup.sh: as root, run this, then the README's command again (as yourself):" >&2
  echo "apt-get update && apt-get install -y --no-install-recommends$missing" >&2
  exit 1
fi
echo "setup.sh: installing$missing"
$as_root apt-get update
# shellcheck disable=SC2086 # one word a package
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
