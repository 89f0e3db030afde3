#!/usr/bin/env bash
# Builds the program, puts a sample directory in the directory folder when there is none, and
# starts it. Arguments are passed to the program as its start switches (tr, ed, bm, fn, ms, nl,
# del_admin, --folder DIR); without --folder the directory is kept beside the program in build/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
folder=build/bin
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    --folder) folder="${args[i + 1]:-}" ;;
    --folder=*) folder="${args[i]#--folder=}" ;;
  esac
done
# A folder that is missing or is not a folder is left to the program, which says what is wrong.
if [ -d "$folder" ] && [ ! -f "$folder/nomerix.mdb" ] && [ -w "$folder" ]; then
  build/bin/nomerix-db sample "$folder/nomerix.mdb" --rows 200000 --seed 1
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a build/bin/nomerix "$@"
fi
exec build/bin/nomerix "$@"
