#!/usr/bin/env bash
# panelhost on Linux: runs panelhost.exe, which sits beside this script, under
# Wine. Relative paths work as they are; absolute Unix paths among the
# arguments are handed over as paths on Wine's Z: drive, which maps /.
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
exec wine "$here/panelhost.exe" ${args[@]+"${args[@]}"}
