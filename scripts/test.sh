#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Exits non-zero when a
# test fails; the last line printed is ctest's summary.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh || exit 1
bash scripts/build.sh || exit 1
log=$(mktemp)
ctest --test-dir build --output-on-failure -j "$(nproc)" --timeout 900 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
rm -f "$log"
[ -n "$summary" ] || { echo "0 passed, 1 failed"; exit 1; }
echo "$summary"
exit "$status"
