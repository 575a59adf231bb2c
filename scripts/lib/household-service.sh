#!/usr/bin/env bash
# The local household server as scripts/run keeps it: started in the background on its own, so that
# it stays up for the household's other devices after the window closes, and stopped on request.
#   household-service.sh start SERVER PORT DB_PORT   start the database and the server unless the
#                                                     server answers already
#   household-service.sh stop                         stop the server and its database
#   household-service.sh status                       exit 0 while the server answers
# Everything lives under the data directory of household-stack.sh default-dir: the cluster, the
# server's secret, its log and its process id.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
stack="$here/household-stack.sh"
db_dir="$(bash "$stack" default-dir)"
data_dir="$(dirname "$db_dir")"
pid_file="$data_dir/household-server.pid"
port_file="$data_dir/household-server.port"
log="$data_dir/household-server.log"

answers() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

case "${1:-}" in
  start)
    server="${2:?the kinnest-household-server binary}"
    port="${3:?port}"
    db_port="${4:?database port}"
    if answers "$port"; then
      echo "Using the household server already listening on 127.0.0.1:$port."
      exit 0
    fi
    bash "$stack" db-start "$db_dir" "$db_port"
    mapfile -t secret_args < <(bash "$here/household-secret.sh" server-args "$data_dir")
    # setsid: its own session, so that neither the window closing nor a Ctrl+C in this terminal
    # reaches it.
    setsid "$server" --listen "127.0.0.1:$port" "${secret_args[@]}" \
      --database "$(bash "$stack" conninfo "$db_dir" "$db_port")" >>"$log" 2>&1 </dev/null &
    pid=$!
    echo "$pid" >"$pid_file"
    printf '%s %s\n' "$port" "$db_port" >"$port_file"
    for _ in $(seq 150); do
      answers "$port" && break
      kill -0 "$pid" 2>/dev/null || { tail -n 20 "$log" >&2; exit 1; }
      sleep 0.1
    done
    answers "$port" || { echo "The household server did not start; see $log" >&2; exit 1; }
    echo "Household server on http://127.0.0.1:$port (log: $log); it keeps running for the household's"
    echo "other devices after the window closes. Stop it with: scripts/stop-server"
    ;;
  stop)
    if [ -f "$pid_file" ]; then
      pid="$(cat "$pid_file")"
      if kill "$pid" 2>/dev/null; then
        for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        echo "Stopped the household server."
      fi
      rm -f "$pid_file"
    fi
    if bash "$stack" is-running "$db_dir"; then
      bash "$stack" db-stop "$db_dir"
      echo "Stopped the household database."
    fi
    ;;
  status)
    [ -f "$port_file" ] && answers "$(cut -d' ' -f1 "$port_file")"
    ;;
  *)
    echo "usage: $0 start SERVER PORT DB_PORT | stop | status" >&2
    exit 2
    ;;
esac
