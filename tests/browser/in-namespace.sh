#!/bin/sh
# Runs a command inside the network namespace `unshare -rn` made for it (see
# run.sh): brings the loopback interface up, and adds a link of the
# namespace's own that is up, since a browser that sees no network link but
# the loopback reports itself offline (navigator.onLine false), and the web
# client would then answer from its local copies. Nothing leaves the
# namespace: the link leads nowhere. A veth pair where the kernel offers it,
# else an empty bridge.
set -e
ip link set lo up
if ip link add mv-link0 type veth peer name mv-link1 2>/dev/null; then
  ip link set mv-link1 up
else
  ip link add mv-link0 type bridge
fi
ip link set mv-link0 up
exec "$@"
