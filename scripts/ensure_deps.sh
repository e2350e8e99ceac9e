#!/usr/bin/env bash
# Sourced by the README's commands: installs missing packages when run as root,
# otherwise says what to install.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
if ! bash "$here/deps.sh" --check 2>/dev/null; then
  if [ "$(id -u)" = 0 ]; then
    bash "$here/deps.sh" --install || exit 1
  else
    bash "$here/deps.sh" --check; exit 1
  fi
fi
