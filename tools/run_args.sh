# Sourced by tools/run.sh: the arguments the installer is started with.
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
