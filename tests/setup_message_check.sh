#!/bin/sh
# Runs setup.sh as a user without root and without sudo, on a machine that
# lacks every package: it must fail, naming what is missing, and print one
# line that, pasted as root, installs exactly that. The README names each
# list as the script has it.
script=$1
readme=$2
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
# Only what the script needs, and no sudo.
ln -s "$(command -v grep)" "$fake/grep"
printf '#!/bin/sh\necho 1000\n' > "$fake/id"
printf '#!/bin/sh\nexit 1\n' > "$fake/dpkg-query"
printf '#!/bin/sh\necho "apt-get $*" >> "%s/ran"\n' "$fake" > "$fake/apt-get"
chmod +x "$fake/id" "$fake/dpkg-query" "$fake/apt-get"

status=0
for set in build test; do
  wanted=$(sed -n "s/^$set=\"\(.*\)\"$/\1/p" "$script")
  tr '\n' ' ' < "$readme" | grep -qF "\`$wanted\`" || { echo "the README does not name \`$wanted\`"; status=1; }
  [ "$set" = build ] && build=$wanted || wanted="$build $wanted"
  PATH=$fake /bin/sh "$script" "$set" 2> "$fake/errors"
  result=$?
  line=$(tail -n 1 "$fake/errors")
  rm -f "$fake/ran"
  PATH=$fake /bin/sh -c "$line" 2>/dev/null
  expected="apt-get update
apt-get install -y --no-install-recommends $wanted"
  if [ "$result" -ne 1 ] || ! grep -q "missing.*root or sudo: $wanted\$" "$fake/errors" ||
    [ "$(cat "$fake/ran" 2>/dev/null)" != "$expected" ]; then
    echo "sh setup.sh $set: status $result, printed:"
    cat "$fake/errors"
    echo "and the last line, run, did:"
    cat "$fake/ran" 2>/dev/null
    status=1
  fi
done
exit $status
