#!/bin/sh
# Renders a manual page with every groff warning on; any word from groff
# fails the check.
groff=$1
page=$2
out=$("$groff" -man -t -ww -z "$page" 2>&1) || { echo "$out"; exit 1; }
[ -z "$out" ] || { echo "$out"; exit 1; }
