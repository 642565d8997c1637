#!/usr/bin/env bash
# Installs the Debian packages Quillory needs. Idempotent: only missing
# packages are installed, so a second run costs one dpkg query.
#   scripts/install_deps.sh run    build and run the program
#   scripts/install_deps.sh test   also the test peers, readers and browser
set -euo pipefail

mode="${1:-run}"

run_pkgs=(
  build-essential cmake pkg-config
  nlohmann-json3-dev libsqlite3-dev libcpp-httplib-dev libssl-dev
  libsecret-1-dev libcurl4-openssl-dev libgmime-3.0-dev
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libjpeg-dev
  libfreetype-dev libharfbuzz-dev zlib1g-dev
  libpango1.0-dev libcairo2-dev fonts-dejavu-core
  libzip-dev libpugixml-dev libstemmer-dev libqrencode-dev
  ca-certificates antiword
  chromium chromium-l10n xdg-utils
)
test_pkgs=(
  libgtest-dev libgmock-dev libbenchmark-dev
  poppler-utils zbar-tools python3-docx python3-cryptography
  dbus gnome-keyring
  libglib2.0-bin
  dovecot-imapd python3-aiosmtpd openssl clang clang-format
  libreoffice-writer-nogui fonts-liberation2
  clang-14 libclang-rt-14-dev lld
)

pkgs=("${run_pkgs[@]}")
if [ "$mode" = test ]; then
  pkgs+=("${test_pkgs[@]}")
  # Node.js may come with the machine rather than from Debian; Debian's
  # nodejs package conflicts with such an install, so ask only when absent.
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then pkgs+=(nodejs npm); fi
fi

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Устанавливаются пакеты: ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ "$mode" = test ]; then
  # playwright-core drives Debian's chromium; it never downloads a browser.
  here="$(cd "$(dirname "$0")/.." && pwd)"
  if [ ! -d "$here/tests/ui/node_modules/playwright-core" ]; then
    (cd "$here/tests/ui" && npm install --no-audit --no-fund --silent)
  fi
fi
