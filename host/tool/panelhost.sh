#!/usr/bin/env bash
# panelhost on Linux: runs panelhost.exe, which sits beside this script, under
# Wine. Relative paths work as they are; absolute Unix paths among the
# arguments are handed over on Wine's Z: drive, which maps /, as Z: and the
# path as typed (Z:/home/me/My Aircraft/panel.cfg: Windows takes / for \),
# and PANELHOST_UNIX_PATHS tells the tool to drop that Z: again in what it
# prints, so that every message names the file as the user typed it.
#
# Ending: Ctrl-C reaches the tool as Wine's Ctrl-C. SIGTERM and SIGHUP, which
# Wine answers by ending the process on the spot, are turned into the same
# Ctrl-C here, so that kill, a service manager or a CI runner ends a bench
# as cleanly as Ctrl-C or POST /quit does. SIGKILL cannot be turned into
# anything: the tool watches this script's process (PANELHOST_LAUNCHER_PID)
# and ends when it is gone, so that a launcher killed outright leaves no
# bench behind holding its port. The exit code is the tool's.
set -euo pipefail
# A shell script's background command starts with SIGINT ignored, which a
# script cannot undo for itself: start again with it restored, so that
# kill -INT works on a bench started with & as it does on one in a terminal.
if [ -n "$(trap -p INT)" ] && env --default-signal=INT true 2>/dev/null; then
  exec env --default-signal=INT "${BASH_SOURCE[0]}" "$@"
fi
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
args=()
for a in "$@"; do
  case "$a" in
    /*) args+=("Z:$a") ;;
    *) args+=("$a") ;;
  esac
done
export WINEDEBUG=-all
# A first run creates the Wine prefix; skip the optional .NET and HTML engines.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export PANELHOST_UNIX_PATHS=1
export PANELHOST_LAUNCHER_PID=$$
prefix="${WINEPREFIX:-$HOME/.wine}"
if [ ! -d "$prefix" ]; then
  echo "first run: setting up Wine, about 10 s" >&2
fi

# Wine's session (its server, services and desktop) outlives the command
# that starts it by seconds and keeps every stream that command had open:
# a caller reading our output through a pipe would wait for it. So a session
# this command would start is started here first, with nothing of ours open.
# wineserver exits with 2 at once when a server for the prefix is running; a
# lock keeps a second command from starting the session at the same moment.
start_session() {
  local lock
  lock="${TMPDIR:-/tmp}/wine-session-$(id -u)-$(printf %s "$prefix" | cksum | cut -d' ' -f1).lock"
  {
    flock 9 || true
    (
      for fd in /proc/$BASHPID/fd/*; do
        fd="${fd##*/}"
        if [ "$fd" -gt 2 ] && [ "$fd" != 255 ]; then eval "exec $fd>&-"; fi
      done
      if "${WINESERVER:-wineserver}" -p3; then wine cmd.exe /c exit || true; fi
    ) </dev/null >/dev/null 2>&1
  } 9>"$lock"
}
start_session || true

# Wine runs in the background, so that this shell can pass signals on; it
# starts with SIGTERM and SIGHUP ignored, so that one sent to the whole
# process group reaches the tool only as the Ctrl-C made of it here.
trap '' TERM HUP
wine "$here/panelhost.exe" ${args[@]+"${args[@]}"} <&0 &
pid=$!
signalled=0
pass_on() {
  signalled=1
  kill -INT "$pid" 2>/dev/null || true
}
trap pass_on INT TERM HUP
while :; do
  signalled=0
  code=0
  wait "$pid" || code=$?
  # A signal cuts the wait short; the tool is still ending.
  [ "$signalled" = 1 ] || break
done
exit "$code"
