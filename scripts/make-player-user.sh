#!/usr/bin/env bash
# Makes the ordinary user the end-to-end tests, the benchmarks and scripts/run-client.sh run the client
# as (the client refuses root). Idempotent and quiet when the user exists. No home of its own: every
# run gives it a private HOME, XDG folders and runtime folder.
set -euo pipefail
user="${VLMR_E2E_USER:-vlmr-player}"
id -u "$user" >/dev/null 2>&1 && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "adding the user $user (the client runs as it in tests and demos)"
# Another engineer's install may hold the account files' lock, or make the user first.
for _ in 1 2 3 4 5 6 7 8 9 10; do
  $sudo useradd --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
    --comment "Vellmora client tests" "$user" 2>/dev/null && exit 0
  id -u "$user" >/dev/null 2>&1 && exit 0
  sleep 1
done
$sudo useradd --user-group --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
  --comment "Vellmora client tests" "$user" || id -u "$user" >/dev/null
