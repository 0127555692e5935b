#!/usr/bin/env bash
# The private test network: exit codes pass through, nothing started in it
# outlives a run (also when the run is killed), and a machine without user
# namespaces gets a clear message.
set -u
testnet=$1
failures=0
check() { # description, condition...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
running() { pgrep -f "$1" >/dev/null; }
gone() { ! running "$1"; }
marker="sleep 4$$.25"

"$testnet" run -- sh -c "'$testnet' lan -- $marker & sleep 0.2; exit 3"
check "the command's exit code is the run's" test $? -eq 3
sleep 0.3
check "a LAN process ends with the run" gone "$marker"

"$testnet" run -- sh -c "'$testnet' lan -- $marker & sleep 100" &
outer=$!
for _ in $(seq 50); do running "$marker" && break; sleep 0.1; done
check "the LAN process was running" running "$marker"
kill -9 "$outer"; wait "$outer" 2>/dev/null
for _ in $(seq 50); do gone "$marker" && break; sleep 0.1; done
check "a LAN process ends when the run is killed" gone "$marker"

out=$("$testnet" run -- sh -c 'ip -4 -o addr show pc0; "$TESTNET_SCRIPT" lan -- ip -4 -o addr show lan0' 2>&1)
check "the PC has 192.168.1.10" grep -q "192.168.1.10/24" <<<"$out"
check "the LAN has 192.168.1.225" grep -q "192.168.1.225/24" <<<"$out"

fake=$(mktemp -d)
printf '#!/bin/sh\nexit 1\n' >"$fake/unshare"; chmod +x "$fake/unshare"
msg=$(PATH="$fake:$PATH" "$testnet" run -- true 2>&1); rc=$?
rm -rf "$fake"
check "without user namespaces the run fails" test $rc -ne 0
check "and says why" grep -q "user namespaces are unavailable" <<<"$msg"

echo "$failures failed"
[ "$failures" -eq 0 ]
