# Sourced by tools/run.sh: the arguments and environment the installer is started with.
# skv_installer_args <render-node folder> [arguments...] sets the array installer_args to the
# arguments as given; with none given and no render node ("renderD*") in the folder, the machine
# has only the software Vulkan driver, which the start-up check refuses, so it adds "--force_run"
# and says so on standard output.
skv_installer_args() {
  local dri_dir=$1
  shift
  installer_args=("$@")
  if [ $# -eq 0 ] && ! compgen -G "$dri_dir/renderD*" >/dev/null; then
    echo "no GPU found: running on the software Vulkan driver with --force_run"
    installer_args=(--force_run)
  fi
}

# skv_need_display <display> fails, saying so in one line on standard error with what to do,
# when there is no X display for the installer's window (the value of DISPLAY is given).
skv_need_display() {
  if [ -z "$1" ]; then
    echo "run.sh: no X display (DISPLAY is not set) for the installer's window; run it on a virtual display with" \
      "xvfb-run -a -s \"-screen 0 1280x1024x24\" ./tools/run.sh, or build only with ./tools/run.sh --version" >&2
    return 1
  fi
}

# skv_installer_env <session-bus address> <runtime folder> sets the array installer_env to the
# variables the installer is started with. Without a session bus (neither an address nor the
# folder's "bus" socket), as on a virtual display, GTK's settings would go to dconf through a bus
# that cannot be started and warn on every write: they are kept in memory instead, unless
# GSETTINGS_BACKEND is set already.
skv_installer_env() {
  installer_env=()
  if [ -z "$1" ] && { [ -z "$2" ] || ! [ -S "$2/bus" ]; } && [ -z "${GSETTINGS_BACKEND:-}" ]; then
    installer_env=(GSETTINGS_BACKEND=memory)
  fi
}

# skv_demo_env <service address> sets the array demo_env to the variables that point the
# installer at the demo service: the lookup, download-authorisation and identity services, the
# host the network diagnostics contact, and the service's sign-in client identifier.
skv_demo_env() {
  demo_env=(SKYVANE_LOOKUP_URL="$1" SKYVANE_AUTH_URL="$1" SKYVANE_IDENTITY_URL="$1" SKYVANE_DIAG_URL="$1"
    SKYVANE_CLIENT_ID=skyvane-test-client)
}

# skv_make_work_folder sets work to a new private folder (mktemp -d). When none can be made it
# fails, saying on standard error that TMPDIR is the cause when TMPDIR is set.
skv_make_work_folder() {
  local err
  if work=$(mktemp -d 2>&1); then return 0; fi
  err=$work
  work=""
  if [ -n "${TMPDIR:-}" ]; then
    echo "run.sh: no temporary folder can be made in TMPDIR ($TMPDIR): $err; set TMPDIR to a folder you may write to," \
      "or unset it" >&2
  else
    echo "run.sh: no temporary folder can be made: $err" >&2
  fi
  return 1
}

# How long, in seconds, skv_start_demo_service waits for a demo service that runs but has not
# given its port yet: on a loaded machine its start may take a good while.
skv_demo_service_wait=120

# skv_start_demo_service <folder> <command...> starts the service command in the background with
# "--port_file=<folder>/port", its output going to <folder>/service.out, and sets service_pid. It
# waits while the service runs and has not written its port, up to skv_demo_service_wait seconds.
# When the service ends first, or the wait runs out (the service is then stopped), it fails,
# saying which on standard error, followed by what the service printed.
skv_start_demo_service() {
  local dir=$1 status=0
  shift
  "$@" --port_file="$dir/port" >"$dir/service.out" 2>&1 &
  service_pid=$!
  local deadline=$((${EPOCHREALTIME//[!0-9]/} + skv_demo_service_wait * 1000000))
  until [ -s "$dir/port" ]; do
    if ! kill -0 "$service_pid" 2>/dev/null && ! [ -s "$dir/port" ]; then
      wait "$service_pid" || status=$?
      service_pid=""
      echo "run.sh: the demo service ended (exit status $status) before it gave its port; it printed:" >&2
      sed 's/^/  /' "$dir/service.out" >&2
      return 1
    fi
    if [ "${EPOCHREALTIME//[!0-9]/}" -ge "$deadline" ]; then
      kill "$service_pid" 2>/dev/null || true
      wait "$service_pid" 2>/dev/null || true
      service_pid=""
      echo "run.sh: the demo service gave no port within $skv_demo_service_wait s, though it was running;" \
        "stopped it; it printed:" >&2
      sed 's/^/  /' "$dir/service.out" >&2
      return 1
    fi
    sleep 0.1
  done
}
