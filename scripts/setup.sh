#!/usr/bin/env bash
# Installs the Debian packages the library builds with, when any is missing.
set -euo pipefail
packages=(build-essential cmake libboost1.81-dev libboost-json1.81-dev libssl-dev
          libgtest-dev libgmock-dev libbenchmark-dev libfmt-dev
          pkg-config libsystemd-dev dpkg-dev lintian libhowardhinnant-date-dev tzdata
          chromium faketime)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
# Node and npm (for the browser tests' driver): Debian's, unless a node is there already
# (another node's own npm would conflict with Debian's).
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
# The console's browser tests drive Chromium with playwright-core, kept in tests/browser/.
browser_tests="$(dirname "$0")/../tests/browser"
if [ ! -d "$browser_tests/node_modules/playwright-core" ]; then
  (cd "$browser_tests" && npm ci --no-audit --no-fund)
fi
