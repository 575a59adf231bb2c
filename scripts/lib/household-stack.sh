#!/usr/bin/env bash
# A private PostgreSQL 15 cluster for the household server.
#   household-stack.sh db-start DIR PORT   create the cluster under DIR if needed, start it, apply
#                                           server/bootstrap.sql and supabase/schema-v2.sql
#   household-stack.sh db-stop DIR         stop it
#   household-stack.sh conninfo DIR PORT   the connection string the server uses
#   household-stack.sh default-dir         where scripts/run keeps the cluster
#   household-stack.sh is-running DIR      exit 0 when the cluster under DIR runs
# The cluster listens on DIR/socket (trust, reachable only by its owner and root) and on PORT on
# loopback (password logins only; no role has a password). As root, PostgreSQL runs as postgres.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
pgbin=/usr/lib/postgresql/15/bin

as_db_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

db_user() {
  if [ "$(id -u)" = 0 ]; then echo postgres; else id -un; fi
}

cmd="${1:-}"
if [ "$cmd" = default-dir ]; then
  dir="${XDG_DATA_HOME:-$HOME/.local/share}/kinnest/postgres"
  # As root the cluster belongs to postgres, which cannot reach into root's home directory.
  if [ "$(id -u)" = 0 ]; then
    parent="$(dirname "$dir")"
    mkdir -p "$parent"
    until [ -d "$parent" ]; do parent="$(dirname "$parent")"; done
    runuser -u postgres -- test -x "$parent" || dir=/var/lib/kinnest/postgres
  fi
  echo "$dir"
  exit 0
fi
dir="${2:-}"
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 db-start|db-stop|conninfo|is-running DIR [PORT]" >&2; exit 2; }

case "$cmd" in
  conninfo)
    echo "host=$dir/socket port=${3:?port} dbname=kinnest user=$(db_user)"
    ;;
  db-start)
    port="${3:?port}"
    mkdir -p "$dir"
    if [ "$(id -u)" = 0 ]; then chown postgres:postgres "$dir"; fi
    chmod 700 "$dir"
    if [ ! -f "$dir/data/PG_VERSION" ]; then
      as_db_owner "$pgbin/initdb" -D "$dir/data" -U "$(db_user)" --auth-local=trust \
        --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
        || { cat "$dir/initdb.log" >&2; exit 1; }
    fi
    as_db_owner mkdir -p "$dir/socket"
    if ! as_db_owner "$pgbin/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
      as_db_owner "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/postgres.log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -p $port -k $dir/socket -c unix_socket_permissions=0700 -c wal_level=logical -c fsync=off" \
        start >/dev/null || { tail -n 30 "$dir/postgres.log" >&2; exit 1; }
    fi
    export PGOPTIONS="-c client_min_messages=warning"
    psql=(/usr/bin/psql -X -q -v ON_ERROR_STOP=1 -h "$dir/socket" -p "$port" -U "$(db_user)")
    if ! as_db_owner "${psql[@]}" -d postgres -tAc "select 1 from pg_database where datname='kinnest'" | grep -q 1; then
      as_db_owner "${psql[@]}" -d postgres -c "create database kinnest"
    fi
    # The files are read here, so the postgres user needs no access to the repository.
    as_db_owner "${psql[@]}" -d kinnest <"$repo/server/bootstrap.sql"
    as_db_owner "${psql[@]}" -d kinnest <"$repo/supabase/schema-v2.sql"
    ;;
  is-running)
    [ -f "$dir/data/PG_VERSION" ] && as_db_owner "$pgbin/pg_ctl" -D "$dir/data" status >/dev/null 2>&1
    ;;
  db-stop)
    if [ -f "$dir/data/PG_VERSION" ]; then
      as_db_owner "$pgbin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    ;;
  *)
    echo "unknown command $cmd" >&2; exit 2 ;;
esac
