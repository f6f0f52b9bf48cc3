#!/bin/sh
# Installs the Debian packages a make target needs when any is missing:
# with apt-get as root, through sudo when it is there, else prints the
# exact apt-get line and fails. Usage: ensure-packages.sh WHAT PACKAGE...
# (WHAT names the target in the messages: "make demo").
set -eu
what=${1:?usage: ensure-packages.sh WHAT PACKAGE...}
shift

missing=""
for package in "$@"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing="$missing $package"
done
[ -z "$missing" ] && exit 0

if ! command -v apt-get >/dev/null 2>&1; then
  echo "$what needs these Debian packages:$missing" >&2
  echo "Install them with your system's package manager and run $what again." >&2
  exit 1
fi
line="apt-get install -y$missing"
if [ "$(id -u)" = 0 ]; then
  run=""
elif command -v sudo >/dev/null 2>&1; then
  run="sudo"
else
  echo "$what needs these Debian packages:$missing" >&2
  echo "Install them as root with:" >&2
  echo "  apt-get update && $line" >&2
  exit 1
fi
echo "$what: installing$missing" >&2
# shellcheck disable=SC2086  # the package names are separate words
$run apt-get update -qq
$run env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
