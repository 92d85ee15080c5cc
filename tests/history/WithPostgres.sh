#!/usr/bin/env bash
# Runs a command with a PostgreSQL server of its own: a fresh cluster in a private temporary
# folder, listening only on a Unix socket there (no TCP), password login through a .pgpass
# file, stopped and removed at the end. The server runs as an unprivileged user (nobody when
# started as root). The command gets PGHOST, PGPORT, PGUSER, PGDATABASE and PGPASSFILE, and
# KP_PG_CTL: a script that takes "stop" or "start" for tests that take the server away.
# Besides the superuser kp: a database KP_PG_PLANT_DB owned by the role KP_PG_OWNER (no other
# rights), whose schema public grants nothing to PUBLIC, and a role KP_PG_STATION with no
# rights at all, for tests of what a station's role needs.
# Usage: WithPostgres.sh COMMAND [ARGS...]
set -euo pipefail

pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [ -z "$pgbin" ]; then
  echo "WithPostgres: no PostgreSQL server installed (scripts/setup installs it)" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kp-pg-XXXXXX")
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  chown nobody:nogroup "$work"
  as_server=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
chmod 700 "$work"

port=$((20000 + $$ % 20000))
password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
printf '%s\n' "$password" >"$work/pw"
chmod 600 "$work/pw"
[ ${#as_server[@]} -eq 0 ] || chown nobody:nogroup "$work/pw"

pg_ctl_opts="-c listen_addresses='' -c unix_socket_directories='$work' -c unix_socket_permissions=0700 -p $port -c fsync=off -c max_connections=200"
cat >"$work/pgctl" <<SCRIPT
#!/usr/bin/env bash
set -e
case "\$1" in
  start) exec ${as_server[*]} env LC_ALL=C "$pgbin/pg_ctl" -D "$work/data" -l "$work/log" -w -o "$pg_ctl_opts" start >/dev/null ;;
  stop) exec ${as_server[*]} env LC_ALL=C "$pgbin/pg_ctl" -D "$work/data" -m fast -w stop >/dev/null ;;
esac
SCRIPT
chmod 755 "$work/pgctl"

stop() {
  "$work/pgctl" stop 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT

"${as_server[@]}" env LC_ALL=C "$pgbin/initdb" -D "$work/data" -U kp --auth=scram-sha-256 \
  --pwfile="$work/pw" -E UTF8 >"$work/initdb.log" 2>&1 || { cat "$work/initdb.log" >&2; exit 1; }
"$work/pgctl" start || { cat "$work/log" >&2; exit 1; }

# The client's password file, as libpq wants it: owned by the client, no access for others.
owner_password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
station_password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
printf '*:*:*:kp:%s\n*:*:*:kp_owner:%s\n*:*:*:kp_station:%s\n' "$password" "$owner_password" \
  "$station_password" >"$work/pgpass"
chmod 600 "$work/pgpass"
export PGHOST="$work" PGPORT="$port" PGUSER=kp PGDATABASE=kp_history PGPASSFILE="$work/pgpass"
export KP_PG_CTL="$work/pgctl"
"$pgbin/createdb" kp_history
"$pgbin/psql" -q -v ON_ERROR_STOP=1 -d kp_history >/dev/null <<SQL
CREATE ROLE kp_owner LOGIN PASSWORD '$owner_password';
CREATE ROLE kp_station LOGIN PASSWORD '$station_password';
CREATE DATABASE kp_plant OWNER kp_owner;
SQL
"$pgbin/psql" -q -v ON_ERROR_STOP=1 -d kp_plant -c 'REVOKE ALL ON SCHEMA public FROM PUBLIC' >/dev/null
export KP_PG_OWNER=kp_owner KP_PG_STATION=kp_station KP_PG_PLANT_DB=kp_plant

"$@"
