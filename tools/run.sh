#!/usr/bin/env bash
# Sets up the machine, builds the installer and runs it.
# With arguments, they go to the installer, which talks to the configured web services.
# Without arguments, a local demo service (tools/demo_service) is started on 127.0.0.1 (on its
# fixed port, so a stored sign-in holds across runs) and the installer is pointed at it; the
# service stops when the installer ends. Without arguments on a
# machine without a GPU render node the installer also gets "--force_run", and without an X
# display nothing is built or started (tools/run_args.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/run_args.sh
[ $# -gt 0 ] || skv_need_display "${DISPLAY:-}" || exit 1
./tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKV_TESTS=OFF -DSKV_BENCH=OFF >/dev/null
skv_installer_env "${DBUS_SESSION_BUS_ADDRESS:-}" "${XDG_RUNTIME_DIR:-}"
if [ $# -gt 0 ]; then
  cmake --build build --target skyvane-installer
  skv_installer_args /dev/dri "$@"
  exec env "${installer_env[@]}" ./build/app/Installer-f/skyvane-installer "${installer_args[@]}"
fi

cmake --build build --target skyvane-installer skyvane-demo-service
work=$(mktemp -d)
service_pid=""
stop_service() {
  if [ -n "$service_pid" ]; then
    kill "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop_service EXIT
trap 'exit 130' INT TERM

./build/tools/skyvane-demo-service --port_file="$work/port" &
service_pid=$!
for _ in $(seq 1 100); do
  [ -s "$work/port" ] && break
  kill -0 "$service_pid" 2>/dev/null || { echo "run.sh: the demo service did not start" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/port" ] || { echo "run.sh: the demo service did not start" >&2; exit 1; }
url="http://127.0.0.1:$(cat "$work/port")"
echo "run.sh: demo service on $url"

skv_installer_args /dev/dri
skv_demo_env "$url"
status=0
env "${installer_env[@]}" "${demo_env[@]}" ./build/app/Installer-f/skyvane-installer "${installer_args[@]}" || status=$?
exit $status
