#!/usr/bin/env bash
# The run command's helpers (tools/run_args.sh, given as $1), case by case: the installer's
# arguments from render nodes in a scratch folder and the arguments given, the display check, the
# installer's environment, the demo's variables, the demo service's folder and the wait for a
# stand-in demo service, each with what is said; then run.sh itself (beside it) with stand-ins.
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

# The display check: name | DISPLAY | status expected | standard error expected
no_display="run.sh: no X display (DISPLAY is not set) for the installer's window; run it on a virtual display with\
 xvfb-run -a -s \"-screen 0 1280x1024x24\" ./tools/run.sh, or build only with ./tools/run.sh --version"
check_display() {
  local name=$1 display=$2 want_status=$3 want_err=$4 status=0
  skv_need_display "$display" >"$scratch/$name.out" 2>"$scratch/$name.err" || status=$?
  local got_err got_out
  got_err=$(cat "$scratch/$name.err")
  got_out=$(cat "$scratch/$name.out")
  if [ "$status" != "$want_status" ] || [ "$got_err" != "$want_err" ] || [ -n "$got_out" ]; then
    echo "FAIL $name: status $status (want $want_status), error '$got_err' (want '$want_err'), output '$got_out'"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check_display no-display     ""        1  "$no_display"
check_display display        ":0"      0  ""
check_display virtual        ":201.0"  0  ""

# The installer's environment: name | session-bus address | files in the runtime folder |
# GSETTINGS_BACKEND already set | variables expected
check_env() {
  local name=$1 bus=$2 files=$3 preset=$4 want=$5
  local dir="$scratch/$name.run"
  mkdir -p "$dir"
  for f in $files; do python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$dir/$f"; done
  local got
  got=$(
    if [ -n "$preset" ]; then export GSETTINGS_BACKEND=$preset; else unset GSETTINGS_BACKEND; fi
    skv_installer_env "$bus" "$dir"
    for v in "${installer_env[@]}"; do printf '%s|' "$v"; done
  )
  if [ "$got" != "$want" ]; then
    echo "FAIL $name: variables '$got' (want '$want')"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

check_env no-bus          ""                                 ""     ""         "GSETTINGS_BACKEND=memory|"
check_env bus-address     "unix:path=/run/user/1000/bus"     ""     ""         ""
check_env bus-socket      ""                                 "bus"  ""         ""
check_env backend-chosen  ""                                 ""     "keyfile"  ""

# The demo's variables: every service the installer talks to at the demo service's address.
got=$(
  skv_demo_env "http://127.0.0.1:28412"
  for v in "${demo_env[@]}"; do printf '%s|' "$v"; done
)
want="SKYVANE_LOOKUP_URL=http://127.0.0.1:28412|SKYVANE_AUTH_URL=http://127.0.0.1:28412|\
SKYVANE_IDENTITY_URL=http://127.0.0.1:28412|SKYVANE_DIAG_URL=http://127.0.0.1:28412|SKYVANE_CLIENT_ID=skyvane-test-client|"
if [ "$got" != "$want" ]; then
  echo "FAIL demo-env: variables '$got' (want '$want')"
  failures=$((failures + 1))
else
  echo "ok   demo-env"
fi

# The demo service's folder: name | TMPDIR | status expected | standard error expected (a pattern)
check_work() {
  local name=$1 tmpdir=$2 want_status=$3 want_err=$4 status=0
  work=""
  TMPDIR=$tmpdir skv_make_work_folder 2>"$scratch/$name.err" || status=$?
  local got_err
  got_err=$(cat "$scratch/$name.err")
  # The expected error is a pattern (unquoted on the right of !=).
  if [ "$status" != "$want_status" ] || [[ $got_err != $want_err ]] || { [ "$status" = 0 ] && ! [ -d "$work" ]; } ||
    { [ "$status" != 0 ] && [ -n "$work" ]; }; then
    echo "FAIL $name: status $status (want $want_status), folder '$work', error '$got_err' (want '$want_err')"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

mkdir "$scratch/tmp"
check_work work-folder        "$scratch/tmp"  0  ""
check_work unusable-tmpdir    /proc           1  "run.sh: no temporary folder can be made in TMPDIR (/proc): mktemp: *;\
 set TMPDIR to a folder you may write to, or unset it"

# The wait for the demo service, with a stand-in that prints a line, writes its process number
# beside the port file and then behaves as its first argument says.
fake="$scratch/fake-service"
cat >"$fake" <<'FAKE'
#!/usr/bin/env bash
port_file=${2#--port_file=}
echo $$ >"$(dirname "$port_file")/pid"
case $1 in
  slow) echo "fake: warming up"; sleep 1.5; echo 28412 >"$port_file"; exec sleep 30 ;;
  ends) echo "fake: cannot listen" >&2; exit 3 ;;
  silent) echo "fake: still starting"; exec sleep 30 ;;
esac
FAKE
chmod +x "$fake"

# name | how the stand-in behaves | seconds waited at most | status expected | standard error
# expected | whether the stand-in still runs afterwards
check_service() {
  local name=$1 mode=$2 wait=$3 want_status=$4 want_err=$5 want_running=$6 status=0
  local dir="$scratch/$name.svc"
  mkdir -p "$dir"
  skv_demo_service_wait=$wait
  service_pid=""
  skv_start_demo_service "$dir" "$fake" "$mode" 2>"$dir.err" || status=$?
  local got_err running=no pid
  got_err=$(cat "$dir.err")
  pid=$(cat "$dir/pid" 2>/dev/null || true)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then running=yes; fi
  if [ "$status" != "$want_status" ] || [ "$got_err" != "$want_err" ] || [ "$running" != "$want_running" ] ||
    { [ "$status" = 0 ] && [ "$service_pid" != "$pid" ]; }; then
    echo "FAIL $name: status $status (want $want_status), running $running (want $want_running)," \
      "error '$got_err' (want '$want_err')"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
  if [ "$running" = yes ]; then kill "$pid"; fi
}

# A slow start is waited for, well past the few seconds a loaded machine may take.
default_wait=$skv_demo_service_wait
if [ "$default_wait" -lt 60 ]; then
  echo "FAIL service-wait: $default_wait s"
  failures=$((failures + 1))
else
  echo "ok   service-wait"
fi
check_service service-slow   slow    5  0  ""  yes
check_service service-ends   ends    5  1  "run.sh: the demo service ended (exit status 3) before it gave its port; it printed:
  fake: cannot listen"  no
check_service service-silent silent  1  1  "run.sh: the demo service gave no port within 1 s, though it was running;\
 stopped it; it printed:
  fake: still starting"  no

# run.sh itself waits for the demo service through the helper: run in a copy of the checkout's
# tools with stand-ins for the set-up, cmake, the service and the installer.
tree="$scratch/tree"
mkdir -p "$tree/tools" "$tree/bin" "$tree/build/tools" "$tree/build/app/Installer-f"
cp "$(dirname "$1")/run.sh" "$1" "$tree/tools/"
printf '#!/bin/sh\n' >"$tree/tools/setup.sh"
printf '#!/bin/sh\n' >"$tree/bin/cmake"
printf '#!/bin/sh\necho "installer: $SKYVANE_LOOKUP_URL"\n' >"$tree/build/app/Installer-f/skyvane-installer"
chmod +x "$tree/tools/setup.sh" "$tree/bin/cmake" "$tree/build/app/Installer-f/skyvane-installer"

# name | what the service does after writing its process number | status expected | standard
# error expected | a line its output must hold (none when empty)
check_run() {
  local name=$1 body=$2 want_status=$3 want_err=$4 want_line=$5 status=0
  printf '#!/usr/bin/env bash\necho $$ >"%s"\n%s\n' "$scratch/$name.pid" "$body" >"$tree/build/tools/skyvane-demo-service"
  chmod +x "$tree/build/tools/skyvane-demo-service"
  DISPLAY=:0 TMPDIR="$scratch/tmp" PATH="$tree/bin:$PATH" bash "$tree/tools/run.sh" >"$scratch/$name.out" \
    2>"$scratch/$name.err" || status=$?
  local got_err running=no pid
  got_err=$(cat "$scratch/$name.err")
  pid=$(cat "$scratch/$name.pid" 2>/dev/null || true)
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then running=yes; fi
  if [ "$status" != "$want_status" ] || [ "$got_err" != "$want_err" ] || [ "$running" = yes ] ||
    { [ -n "$want_line" ] && ! grep -qxF -- "$want_line" "$scratch/$name.out"; }; then
    echo "FAIL $name: status $status (want $want_status), service still running $running, error '$got_err'" \
      "(want '$want_err'), output '$(cat "$scratch/$name.out")' (want a line '$want_line')"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
  if [ "$running" = yes ]; then kill "$pid"; fi
}

check_run run-service-ends 'echo "fake: cannot listen" >&2; exit 3' 1 \
  "run.sh: the demo service ended (exit status 3) before it gave its port; it printed:
  fake: cannot listen" ""
check_run run-service-starts 'echo 28412 >"${1#--port_file=}"; echo "fake: serving"; exec sleep 30' 0 "" \
  "installer: http://127.0.0.1:28412"

[ "$failures" -eq 0 ]
