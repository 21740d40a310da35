#!/usr/bin/env bash
# Installs what the build, the tests and the plug-in need, from Debian packages.
# Idempotent: apt-get runs only when a package is missing.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build ccache pkg-config git
  lld  # links the large sanitizer programs much faster than GNU ld
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcrypto++-dev zlib1g-dev libminizip-dev libjpeg-dev libpng-dev
  libcairo2-dev libfreetype-dev libfontconfig-dev libgif-dev libpango1.0-dev
  fonts-liberation fonts-dejavu-core fonts-urw-base35 fonts-texgyre fonts-stix python3-fonttools
  openssl poppler-utils zip unzip
  python3  # the HTML import's entity table is made with its html.entities
  p7zip-full libarchive-tools  # 7z and bsdtar: zip archives of other writers in the model's tests
  libmuparser-dev libsqlite3-dev
  libxml2-dev  # only the keyed document benchmark, beside the engine
  libgumbo-dev unrtf  # only the HTML and RTF import benchmarks, beside the engine
  clang-16 libclang-rt-16-dev llvm-16
  clang-format-14  # pinned: scripts/check-format.sh formats with it
)

# One query for all of them: a package that is missing has no line, or a
# status other than installed.
declare -A installed=()
while IFS=$'\t' read -r name status; do
  if [[ $status == "install ok installed" ]]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package}\t${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  if [[ -z ${installed[$p]:-} ]]; then missing+=("$p"); fi
done

if ((${#missing[@]})); then
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
