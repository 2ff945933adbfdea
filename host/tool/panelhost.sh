#!/usr/bin/env bash
# panelhost on Linux: runs panelhost.exe, which sits beside this script, under
# Wine. Relative paths work as they are; absolute Unix paths among the
# arguments are handed over as paths on Wine's Z: drive, which maps /, and
# PANELHOST_UNIX_PATHS tells the tool to show them in messages as typed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
args=()
for a in "$@"; do
  case "$a" in
    /*) args+=("Z:${a//\//\\}") ;;
    *) args+=("$a") ;;
  esac
done
export WINEDEBUG=-all
# A first run creates the Wine prefix; skip the optional .NET and HTML engines.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export PANELHOST_UNIX_PATHS=1
if [ ! -d "${WINEPREFIX:-$HOME/.wine}" ]; then
  echo "first run: setting up Wine, about 10 s" >&2
fi
exec wine "$here/panelhost.exe" ${args[@]+"${args[@]}"}
