#!/bin/sh
# Runs a command in a network namespace of its own whose only interface is
# loopback, brought up, so that tests taking the agent's fixed port
# 127.0.0.1:48765 can run side by side. A user namespace (--map-root-user)
# makes this work without root; CI runs as root anyway.
# Usage: own_network.sh COMMAND [ARGUMENTS...]
exec unshare --user --map-root-user --net \
  sh -c 'ip link set lo up && exec "$@"' own-network "$@"
