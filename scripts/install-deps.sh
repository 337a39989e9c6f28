#!/usr/bin/env bash
# The one list of Debian packages the project needs to build, test and run.
# Installs only what dpkg says is missing; runs apt-get update only then.
set -euo pipefail

PACKAGES=(
  g++
  make
  cmake
  ninja-build
  ccache
  pkg-config
  googletest
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  zlib1g-dev
  liblzma-dev
  nettle-dev
  libpng-dev
  libjpeg62-turbo-dev
  libstb-dev
  bison
  libegl-dev
  libgles-dev
  libegl-mesa0
  libgl1-mesa-dri
  libgles2
  libmimalloc-dev
  libtbb-dev
  nlohmann-json3-dev
  libpcre2-dev
  libsdl2-dev
  libvorbis-dev
  libsamplerate0-dev
  libbullet-dev
  libcurl4-openssl-dev
  libcpp-httplib-dev
  libenet-dev
  libfontconfig-dev
  libfreetype-dev
  fonts-dejavu-core
  xvfb
  libavformat-dev
  libavcodec-dev
  libavutil-dev
  libswscale-dev
  libswresample-dev
  libv4l-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg -s "$p" >/dev/null 2>&1; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    SUDO=(sudo)
  else
    echo "install-deps: missing packages (${missing[*]}) and not root, and sudo is not available" >&2
    exit 1
  fi
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! "${SUDO[@]}" apt-get update; then
  echo "install-deps: apt-get update failed" >&2
  exit 1
fi
if ! "${SUDO[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
  echo "install-deps: could not install: ${missing[*]}" >&2
  exit 1
fi
