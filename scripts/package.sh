#!/usr/bin/env bash
# Builds the Debian package from a clean build in build-package/ and checks it: the desktop entry
# (desktop-file-validate), the AppStream data (appstreamcli validate --pedantic) and the package
# (lintian: no error, no warning that is not overridden with its reason). Prints the .deb's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
out=build-package
rm -rf "$out"
# Debian's build flags (hardening: fortified functions, stack protector, read-only relocations).
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
export CFLAGS CXXFLAGS LDFLAGS
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DNOMERIX_BUILD_TESTS=OFF -DNOMERIX_BUILD_BENCH=OFF -DNOMERIX_PACKAGE=ON "${launcher[@]}" >/dev/null
cmake --build "$out" -j "$(nproc)"
(cd "$out" && cpack -G DEB >/dev/null)
deb=$(ls "$out"/nomerix_*.deb)

desktop-file-validate packaging/ru.velgrad.nomerix.desktop
appstreamcli validate --pedantic --no-net "$out/packaging/ru.velgrad.nomerix.metainfo.xml"
lintian --fail-on error,warning --info "$deb"
echo "$deb"
