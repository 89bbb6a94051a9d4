#!/usr/bin/env bash
# A throwaway PostgreSQL cluster on loopback for the tests labelled pg.
#   pg-cluster.sh start      prints `export AF_PG_HOST=... AF_PG_PORT=... AF_PG_USER=... AF_PG_DIR=...`
#   pg-cluster.sh stop DIR   stops that cluster and removes its directory
# Needs root (the cluster runs as the postgres user) and the PostgreSQL server binaries;
# without them `start` prints nothing and exits 1, and the pg tests skip.
set -euo pipefail

pg_bin() {
  local d
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ]; then echo "$d"; return 0; fi
  done
  return 1
}

as_postgres() {
  if command -v runuser >/dev/null; then runuser -u postgres -- "$@"; else su postgres -s /bin/sh -c "$(printf '%q ' "$@")"; fi
}

case "${1:-}" in
  start)
    [ "$(id -u)" -eq 0 ] || exit 1
    id postgres >/dev/null 2>&1 || exit 1
    bin=$(pg_bin) || exit 1
    dir=$(mktemp -d /tmp/af-pg.XXXXXX)
    # Interrupted while starting: what was made so far goes again (the caller has no
    # directory to stop yet).
    trap 'as_postgres "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true; rm -rf "$dir"; exit 1' INT TERM HUP
    chown postgres: "$dir"
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
    if ! as_postgres "$bin/initdb" -D "$dir/data" -A trust -U postgres -E UTF8 --no-sync >"$dir/initdb.log" 2>&1; then
      rm -rf "$dir"; exit 1
    fi
    if ! as_postgres "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
         -o "-h 127.0.0.1 -p $port -k $dir -c fsync=off -c max_connections=1000" start >/dev/null 2>&1; then
      rm -rf "$dir"; exit 1
    fi
    for _ in $(seq 1 50); do
      "$bin/pg_isready" -h 127.0.0.1 -p "$port" -q && break
      sleep 0.2
    done
    trap - INT TERM HUP
    echo "export AF_PG_HOST=127.0.0.1 AF_PG_PORT=$port AF_PG_USER=postgres AF_PG_DIR=$dir"
    ;;
  stop)
    dir=${2:-}
    case "$dir" in /tmp/af-pg.*) ;; *) echo "pg-cluster.sh: not a cluster of ours: $dir" >&2; exit 2 ;; esac
    if bin=$(pg_bin) && [ -d "$dir/data" ]; then
      as_postgres "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
  *)
    sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
    ;;
esac
