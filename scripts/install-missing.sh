#!/usr/bin/env bash
# Installs whichever of the Debian packages named is missing, saying so on standard error.
#   install-missing.sh WHAT PACKAGE...   (WHAT names them in the message, e.g. "the tools")
# Run as root, or with sudo available.
set -euo pipefail
what=$1
shift
missing=()
for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing $what: ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
