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
# A family's cluster keeps PostgreSQL's durable defaults; only test clusters, started with
# KINNEST_DB_THROWAWAY=1, turn fsync and full-page writes off.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
pgbin=/usr/lib/postgresql/15/bin

as_db_owner() {
  if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

db_user() {
  if [ "$(id -u)" = 0 ]; then echo postgres; else id -un; fi
}

# A postmaster.pid left by a crashed server whose process is gone or a zombie (in a container
# whose first process reaps nothing) would make pg_ctl and PostgreSQL take it for a running one.
forget_dead_postmaster() {
  local pidfile="$1/data/postmaster.pid" pid state
  [ -f "$pidfile" ] || return 0
  pid="$(head -n 1 "$pidfile")"
  state="$(awk '/^State:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || true)"
  if [ -z "$state" ] || [ "$state" = Z ]; then
    echo "The household database was not shut down cleanly; starting it again." >&2
    as_db_owner rm -f "$pidfile"
    # The socket's lock files name the same process.
    for lock in "$1"/socket/.s.PGSQL.*.lock; do
      [ -f "$lock" ] && [ "$(head -n 1 "$lock")" = "$pid" ] && as_db_owner rm -f "$lock"
    done
  fi
}

wait_until_ready() {
  local waited=0
  until as_db_owner /usr/bin/pg_isready -q -h "$1/socket" -p "$2" -d postgres; do
    if [ "$waited" = 10 ]; then
      echo "Waiting for the household database to finish its recovery..." >&2
    fi
    if [ "$waited" -ge 6000 ]; then
      echo "The household database did not become ready; see $1/postgres.log" >&2
      exit 1
    fi
    sleep 0.1
    waited=$((waited + 1))
  done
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
    options="-c listen_addresses=127.0.0.1 -p $port -k $dir/socket -c unix_socket_permissions=0700 -c wal_level=logical"
    if [ "${KINNEST_DB_THROWAWAY:-}" = 1 ]; then
      options="$options -c fsync=off -c full_page_writes=off -c synchronous_commit=off"
    fi
    forget_dead_postmaster "$dir"
    if ! as_db_owner "$pgbin/pg_ctl" -D "$dir/data" status >/dev/null 2>&1; then
      as_db_owner "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/postgres.log" -w -t 600 -o "$options" \
        start >/dev/null || { tail -n 30 "$dir/postgres.log" >&2; exit 1; }
    fi
    # After a crash PostgreSQL replays its log before it takes connections: wait for that.
    wait_until_ready "$dir" "$port"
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
