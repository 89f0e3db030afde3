#!/usr/bin/env bash
# Installs what building, running and testing need (Debian 12), when something is missing.
set -euo pipefail
packages=(
  g++ cmake ninja-build pkg-config
  clang-format                                # the format check among the tests
  qt6-base-dev qt6-base-dev-tools libgl-dev   # Qt 6 Widgets, PrintSupport, Test
  libsqlite3-dev                              # the database engine
  sqlite3                                     # the standard shell, tested with the loadable extension
  libx11-dev                                  # keyboard layout switching on X11
  qt6-translations-l10n                       # Qt's own texts in Russian, compiled into the program
  libxlsxwriter-dev                           # save-as in .xlsx
  mdbtools-dev libmdb3                        # libmdb: reading old-format (Jet/ACE) directory files to convert them
  mdbtools                                    # benchmark: mdb-export, the reference of the conversion's figure
  libpq-dev                                   # the directory on a PostgreSQL server (server/)
  postgresql-15                               # tests and benchmarks: a throwaway cluster (initdb, pg_ctl)
  libgtest-dev                                # tests
  desktop-file-utils libglib2.0-bin           # tests: validate and start the launchers the program writes
  libfreexl-dev unrtf python3                 # tests: independent readers of .xls, .rtf, .csv and .htm
  unzip                                       # tests: the parts of an .xlsx
  python3-xlrd python3-openpyxl               # tests: readers of .xls and .xlsx (cells, column widths, bold titles)
  xvfb xauth                                  # a screen for the program on a machine without one
  fonts-dejavu-core                           # Cyrillic text on the offscreen platform
  tango-icon-theme                            # the source of resources/pictures (copied into the program)
  dpkg-dev help2man                           # the package: dpkg-shlibdeps, dpkg-buildflags; manual pages from --help
  lintian appstream                           # the package's checks: lintian, appstreamcli validate
  librsvg2-bin                                # rsvg-convert: packaging/render-icons.sh renders the icon's PNG files
  debootstrap                                 # scripts/package-check.sh installs the package on a fresh Debian 12
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
