#!/usr/bin/env bash
# Builds the program, puts a sample directory beside it when there is none, and starts it.
# Arguments are passed to the program as its start switches (tr, ed, bm, fn, ms, nl, del_admin).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ ! -f build/bin/nomerix.mdb ]; then
  build/bin/nomerix-db sample build/bin/nomerix.mdb --rows 200000 --seed 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a build/bin/nomerix "$@"
fi
exec build/bin/nomerix "$@"
