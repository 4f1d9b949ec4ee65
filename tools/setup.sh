#!/usr/bin/env bash
# Installs every Debian package the build, the installer and the tests need.
# Idempotent: when everything is present it does nothing and says nothing.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config mold
  libcurl4-openssl-dev libssl-dev zlib1g-dev libminizip-dev libarchive-dev
  libsqlite3-dev libjsoncpp-dev libexpected-dev libabsl-dev llvm-14-dev
  libcpp-httplib-dev libmicrohttpd-dev libgtest-dev libgmock-dev libbenchmark-dev
  locales curl unzip
  libkissfft-dev
  libjama-dev libtnt-dev
  tzdata
  libpng-dev libjpeg62-turbo-dev libstb-dev
  libsquish-dev
  libvulkan-dev libvulkan-volk-dev mesa-vulkan-drivers vulkan-validationlayers libx11-dev xvfb
  libxrandr-dev libxinerama-dev libxcursor-dev libxtst-dev libxfixes-dev
  glslc spirv-tools
  libgtk-3-dev libxext-dev libdbus-1-dev dbus-daemon
  libwebkit2gtk-4.1-dev
  libsdl2-dev xfonts-base
  libfreetype-dev fonts-dejavu-core fonts-roboto-unhinted fonts-noto-cjk python3-fonttools
  xplanet-images
  xdg-utils  # xdg-open: the installer opens web pages and reports with it
  iputils-ping traceroute  # the network diagnostics run ping and traceroute
)

# Locales the translated languages need for case mapping.
LOCALES=(en_US de_DE fr_FR es_ES it_IT ja_JP ko_KR pt_BR pt_PT ru_RU uk_UA zh_CN pl_PL)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

need_gen=0
for l in "${LOCALES[@]}"; do
  locale -a 2>/dev/null | grep -qi "^${l}\.utf-\?8$" || need_gen=1
done
if [ $need_gen = 1 ]; then
  echo "setup: generating locales"
  for l in "${LOCALES[@]}"; do
    grep -q "^${l}.UTF-8 UTF-8" /etc/locale.gen 2>/dev/null || echo "${l}.UTF-8 UTF-8" | $SUDO tee -a /etc/locale.gen >/dev/null
  done
  $SUDO locale-gen >/dev/null
fi
