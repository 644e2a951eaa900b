#!/usr/bin/env bash
# The service as an administrator gets it: the installed tree, the unit's keys, the
# environment file, and the Debian package (its files, its dependencies, lintian).
# Usage: package_test.sh <build folder> <source folder>
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d /tmp/iplib_package_XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# 1. Install into a DESTDIR with the prefix a package uses.
DESTDIR="$work/root" cmake --install "$build" --prefix /usr >/dev/null
for f in usr/bin/iplib lib/systemd/system/iplib.service etc/default/iplib usr/share/doc/iplib/README.md; do
  [ -e "$work/root/$f" ] || fail "installed tree lacks $f"
done
[ -x "$work/root/usr/bin/iplib" ] || fail "usr/bin/iplib is not executable"
"$work/root/usr/bin/iplib" --version | grep -q '^iplib ' || fail "installed program does not print its version"

unit="$work/root/lib/systemd/system/iplib.service"
for key in Type=notify NotifyAccess=main 'WatchdogSec=' Restart=on-failure User=iplib Group=iplib StateDirectory=iplib \
           'ExecStart=/usr/bin/iplib ' EnvironmentFile=-/etc/default/iplib NoNewPrivileges=yes ProtectSystem=strict \
           ProtectHome=yes PrivateTmp=yes AmbientCapabilities=CAP_NET_BIND_SERVICE WantedBy=multi-user.target; do
  grep -q "^$key" "$unit" || fail "unit lacks $key"
done

# Every variable the program reads is listed in the environment file.
for variable in $(grep -rhoE 'getenv\("IPLIB_[A-Z_]+' "$source/src" | sed 's/getenv("//' | sort -u); do
  grep -q "^#\?$variable" "$work/root/etc/default/iplib" || fail "/etc/default/iplib does not list $variable"
done

if command -v systemd-analyze >/dev/null; then
  # verify looks for the program on the running system; point it at the installed one.
  sed "s|^ExecStart=/usr/bin/iplib|ExecStart=$work/root/usr/bin/iplib|" "$unit" > "$work/iplib.service"
  if ! out=$(systemd-analyze verify "$work/iplib.service" 2>&1); then
    echo "$out"; fail "systemd-analyze verify"
  elif [ -n "$out" ]; then
    echo "systemd-analyze verify says: $out"
  fi
fi

# 2. The Debian package.
(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/iplib_*_*.deb)
contents=$(dpkg-deb -c "$deb")
for f in ./usr/bin/iplib ./lib/systemd/system/iplib.service ./etc/default/iplib; do
  grep -q " $f\$" <<<"$contents" || fail "package lacks $f"
done
depends=$(dpkg-deb -f "$deb" Depends)
for d in libc6 libstdc++6 libsystemd0 adduser; do
  grep -q "$d" <<<"$depends" || fail "package does not depend on $d (Depends: $depends)"
done
control=$(dpkg-deb -I "$deb")
for script in postinst prerm postrm conffiles; do
  grep -q " $script\$\| $script " <<<"$control" || fail "package lacks its $script"
done

if command -v lintian >/dev/null; then
  # Errors fail the test; the warnings a locally built package always gets are shown.
  lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1 || true)
  echo "$lintian_out"
  grep -q '^E:' <<<"$lintian_out" && fail "lintian reports errors"
fi

[ "$failures" -eq 0 ] && echo "package test passed: $(basename "$deb")"
exit "$failures"
