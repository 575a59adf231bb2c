#!/usr/bin/env bash
# The household server's own JWT secret and the anon key signed with it, kept in a data directory.
#   household-secret.sh ensure DIR SERVER   make DIR/jwt-secret (random, mode 0600) and
#                                           DIR/anon-key on first use; print the anon key
#   household-secret.sh server-args DIR     the server flags that use them
# SERVER is the kinnest-household-server binary, which signs the anon key. Nothing here puts the
# secret on a command line, where other users of the machine could read it.
set -euo pipefail

cmd="${1:-}"
dir="${2:-}"
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 ensure DIR SERVER | server-args DIR" >&2; exit 2; }

case "$cmd" in
  ensure)
    server="${3:?the kinnest-household-server binary}"
    mkdir -p "$dir"
    secret="$dir/jwt-secret"
    if [ ! -s "$secret" ]; then
      (
        umask 077
        tmp="$(mktemp "$dir/.jwt-secret.XXXXXX")"
        head -c 48 /dev/urandom | base64 -w0 | tr -d '=' | tr '+/' '-_' >"$tmp"
        mv "$tmp" "$secret"
      )
      rm -f "$dir/anon-key"
    fi
    chmod 600 "$secret"
    if [ ! -s "$dir/anon-key" ]; then
      key="$("$server" --jwt-secret-file "$secret" --print-anon-key)"
      printf '%s\n' "$key" >"$dir/anon-key.tmp"
      mv "$dir/anon-key.tmp" "$dir/anon-key"
    fi
    cat "$dir/anon-key"
    ;;
  server-args)
    printf '%s\n' --jwt-secret-file "$dir/jwt-secret" --anon-key "$(cat "$dir/anon-key")" \
      --outbox-token-file "$dir/outbox-token"
    ;;
  *)
    echo "unknown command $cmd" >&2; exit 2 ;;
esac
