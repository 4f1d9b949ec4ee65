#!/usr/bin/env bash
# The run command's choice of installer arguments (tools/run_args.sh, given as $1), case by case:
# render nodes in a scratch folder, the arguments given, the arguments chosen and what is said.
set -euo pipefail
source "$1"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
notice="no GPU found: running on the software Vulkan driver with --force_run"
failures=0

# name | files in the render-node folder | arguments given | arguments expected | output expected
check() {
  local name=$1 nodes=$2 given=$3 want=$4 want_out=$5
  local dir="$scratch/$name"
  mkdir -p "$dir"
  for f in $nodes; do : >"$dir/$f"; done
  local -a args
  eval "args=($given)"
  skv_installer_args "$dir" "${args[@]}" >"$dir.out"
  local got="" a
  for a in "${installer_args[@]}"; do got+="$a|"; done
  local got_out
  got_out=$(cat "$dir.out")
  if [ "$got" != "$want" ] || [ "$got_out" != "$want_out" ]; then
    echo "FAIL $name: arguments '$got' (want '$want'), output '$got_out' (want '$want_out')"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check no-render-node  "card0"                  ""                             "--force_run|"                 "$notice"
check render-node     "card0 renderD128"       ""                             ""                             ""
check arguments-given ""                       "--version 'a b' --force_run"  "--version|a b|--force_run|"   ""

[ "$failures" -eq 0 ]
