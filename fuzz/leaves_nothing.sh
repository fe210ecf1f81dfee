#!/bin/sh
# Runs a command with TMPDIR set to a new empty directory and fails when the
# command fails or leaves anything in that directory.
set -u
scratch=$(mktemp -d) || exit 1
TMPDIR=$scratch "$@"
status=$?
left=$(ls -A "$scratch")
rm -rf "$scratch"
if [ -n "$left" ]; then
  echo "left behind in TMPDIR: $left"
  exit 1
fi
exit $status
