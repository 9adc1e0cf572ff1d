#!/bin/sh
# Runs a command in a private network namespace that has only loopback, so a
# test run can reach nothing outside the machine. As root `unshare -n` does;
# otherwise a user namespace of its own (`unshare -rn`). Where neither is
# allowed the command runs as it is, its services still pointed at loopback.
if [ -z "$TAMBER_LOOPBACK_ONLY" ]; then
  export TAMBER_LOOPBACK_ONLY=1
  for flags in -n -rn; do
    if unshare $flags true 2>/dev/null; then exec unshare $flags "$0" "$@"; fi
  done
  echo "loopback-only.sh: no private network namespace can be made here; running without one" >&2
  exec "$@"
fi
ip link set lo up || exit 1
exec "$@"
