#!/usr/bin/env bash
# Sets up the machine, builds the installer and runs it.
# With arguments, they go to the installer, which talks to the configured web services.
# Without arguments, a local demo service (tools/demo_service) is started on 127.0.0.1 (on its
# fixed port, so a stored sign-in holds across runs), waited for while it starts, and the installer
# is pointed at it; the service stops when the installer ends. Without arguments on a
# machine without a GPU render node the installer also gets "--force_run", and without an X
# display nothing is built or started (tools/run_args.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/run_args.sh
[ $# -gt 0 ] || skv_need_display "${DISPLAY:-}" || exit 1

# The demo service's folder (its port and output), made first: an unusable TMPDIR is named before
# the long build. What the service prints after its start is shown when it stops.
work=""
service_pid=""
shown=0
stop_service() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
    tail -c +$((shown + 1)) "$work/service.out"
  fi
  if [ -n "$work" ]; then rm -rf "$work"; fi
}
trap stop_service EXIT
trap 'exit 130' INT TERM
if [ $# -eq 0 ]; then skv_make_work_folder || exit 1; fi

./tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKV_TESTS=OFF -DSKV_BENCH=OFF >/dev/null
skv_installer_env "${DBUS_SESSION_BUS_ADDRESS:-}" "${XDG_RUNTIME_DIR:-}"
if [ $# -gt 0 ]; then
  cmake --build build --target skyvane-installer
  skv_installer_args /dev/dri "$@"
  exec env "${installer_env[@]}" ./build/app/Installer-f/skyvane-installer "${installer_args[@]}"
fi

cmake --build build --target skyvane-installer skyvane-demo-service
skv_start_demo_service "$work" ./build/tools/skyvane-demo-service || exit 1
shown=$(wc -c <"$work/service.out")
head -c "$shown" "$work/service.out"
url="http://127.0.0.1:$(cat "$work/port")"
echo "run.sh: demo service on $url"

skv_installer_args /dev/dri
skv_demo_env "$url"
status=0
env "${installer_env[@]}" "${demo_env[@]}" ./build/app/Installer-f/skyvane-installer "${installer_args[@]}" || status=$?
exit $status
