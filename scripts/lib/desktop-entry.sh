#!/usr/bin/env bash
# The desktop entry of a build for the user who runs it, so that the desktop hands kinnest: links
# (the sign-in link in the mail) to that build.
#   desktop-entry.sh install BINARY   write ~/.local/share/applications/kinnest-build.desktop and make
#                                     it the handler of x-scheme-handler/kinnest
#   desktop-entry.sh remove           remove it again
set -euo pipefail
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
entry="$applications/kinnest-build.desktop"

case "${1:-}" in
  install)
    binary="${2:?the kinnest binary}"
    mkdir -p "$applications"
    # Exec wants a path without spaces or with them quoted.
    quoted="\"${binary//\"/\\\"}\""
    cat >"$entry.tmp" <<ENTRY
[Desktop Entry]
Type=Application
Name=Kinnest (build)
GenericName=Family Organiser
Comment=Kinnest as built in $(dirname "$binary")
Exec=$quoted %u
Icon=org.kinnest.Kinnest
Terminal=false
NoDisplay=true
Categories=Office;Calendar;
MimeType=x-scheme-handler/kinnest;
StartupWMClass=kinnest
ENTRY
    mv "$entry.tmp" "$entry"
    if command -v xdg-mime >/dev/null; then
      xdg-mime default kinnest-build.desktop x-scheme-handler/kinnest
    else
      echo "xdg-mime is not installed (package xdg-utils): the desktop may not hand kinnest: links to this build." >&2
    fi
    if command -v update-desktop-database >/dev/null; then
      update-desktop-database -q "$applications" || true
    fi
    ;;
  remove)
    rm -f "$entry"
    if command -v update-desktop-database >/dev/null; then
      update-desktop-database -q "$applications" || true
    fi
    ;;
  *)
    echo "usage: $0 install BINARY | remove" >&2
    exit 2
    ;;
esac
