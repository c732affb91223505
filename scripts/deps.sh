#!/usr/bin/env bash
# Installs the Debian 12 packages Brisquel needs to build, run and test.
# Runs apt-get as root, or through sudo.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  tcl8.6-dev tk8.6-dev tkdnd libx11-dev
  nlohmann-json3-dev libpcre2-dev libicu-dev libexiv2-dev
  libcurl4-openssl-dev libssl-dev ca-certificates libarchive-dev curl
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils util-linux imagemagick
  fonts-dejavu-core fonts-wqy-microhei fonts-symbola
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
