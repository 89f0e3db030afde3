#!/usr/bin/env bash
# Installs the package on a fresh minimal Debian 12 and uses it there as an ordinary user, then
# purges it. Usage: scripts/package-check.sh [PACKAGE.deb] (without one, scripts/package.sh makes it).
#
# The system is made by debootstrap --variant=minbase from the Debian mirror the machine's own apt
# sources name, once per machine: the finished tree is kept as a tarball under /var/cache
# and unpacked into a scratch folder for each run. The machine's apt
# configuration is copied in, so apt there reaches the archive the way it does here. Needs root
# (debootstrap and chroot).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=PATH bash "$0" "$@"
fi
started=$(date +%s)
step() { printf '== %s (%d s)\n' "$1" $(($(date +%s) - started)); }

deb=${1:-}
if [ -z "$deb" ]; then
  deb=$(bash scripts/package.sh | tee /dev/stderr | tail -n 1)
fi
deb=$(realpath "$deb")
step "package $deb"

arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
version=$(dpkg-deb -f "$deb" Version)

# The mirror of the machine's own sources: the first deb822 or one-line source for bookworm.
mirror=$(
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      if [ -f "$f" ]; then awk '/^URIs:/ {u=$2} /^Suites:/ && / bookworm( |$)/ {print u; exit}' "$f"; fi
    done
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      if [ -f "$f" ]; then awk '$1 == "deb" && $3 == "bookworm" {print $2; exit}' "$f"; fi
    done
  } | head -n 1
)
[ -n "$mirror" ] || { echo "no bookworm source in the machine's apt sources" >&2; exit 1; }

cache=/var/cache/nomerix-check
mkdir -p "$cache"
tarball="$cache/bookworm-minbase-$arch.tar.gz"
root=$(mktemp -d /var/tmp/nomerix-check.XXXXXX)
mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  rm -rf --one-file-system "$root"
}
trap cleanup EXIT

if [ -f "$tarball" ]; then
  tar -xzf "$tarball" -C "$root"
  step "system unpacked from $tarball"
else
  debootstrap --variant=minbase bookworm "$root" "$mirror" >"$cache/debootstrap.log" 2>&1 ||
    { tail -n 30 "$cache/debootstrap.log" >&2; exit 1; }
  # Written under a temporary name and renamed, so a killed run leaves no half tarball.
  tar -czf "$tarball.tmp" -C "$root" . && mv "$tarball.tmp" "$tarball"
  step "system made by debootstrap from $mirror, kept in $tarball"
fi

# The root folder as a system's root is (apt's download user reads below it).
chmod 755 "$root"
# The machine's apt configuration and name resolution.
rm -f "$root"/etc/apt/sources.list "$root"/etc/apt/sources.list.d/*
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  if [ -f "$f" ]; then cp "$f" "$root$f"; fi
done
cp -a /etc/apt/apt.conf.d/. "$root/etc/apt/apt.conf.d/"
if [ -d /etc/apt/trusted.gpg.d ]; then cp -a /etc/apt/trusted.gpg.d/. "$root/etc/apt/trusted.gpg.d/"; fi
if [ -d /etc/apt/keyrings ]; then mkdir -p "$root/etc/apt/keyrings" && cp -a /etc/apt/keyrings/. "$root/etc/apt/keyrings/"; fi
cp -L /etc/resolv.conf "$root/etc/resolv.conf"
for m in proc dev dev/pts; do
  mount --bind "/$m" "$root/$m"
  mounted+=("$root/$m")
done

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"; }
as_user() {
  chroot --userspec=clerk:clerk "$root" env -i PATH=/usr/bin:/bin HOME=/home/clerk LANG=C.UTF-8 \
    XDG_RUNTIME_DIR=/home/clerk/.run QT_QPA_PLATFORM=offscreen bash -euo pipefail -c "$1"
}

cp "$deb" "$root/tmp/"
in_root apt-get update -qq
in_root bash -c "cd /tmp && apt-get install -y -qq ./$(basename "$deb")" >"$root/tmp/install.log" 2>&1 ||
  { tail -n 30 "$root/tmp/install.log" >&2; exit 1; }
step "installed with its dependencies"
in_root dpkg -L nomerix >"$root/tmp/installed-files"
in_root useradd -m -U -s /bin/bash clerk

# The user's work: a new directory, a sample in the user's data folder, a search, its facts, the
# program started on it; the versions of both programs.
as_user '
  mkdir -m 700 ~/.run
  nomerix-db create ~/empty.mdb
  data=~/.local/share/Абонтека
  mkdir -p "$data"
  nomerix-db sample "$data/nomerix.mdb" --rows 1000
  nomerix-db search "$data/nomerix.mdb" --fio "иван*" >~/found.txt
  head -n 3 ~/found.txt
  test "$(nomerix-db search "$data/nomerix.mdb" --fio "*" | wc -l)" -gt 0
  nomerix-db info "$data/nomerix.mdb" | tee ~/info.txt
  grep -q "^AB_DATA  1000$" ~/info.txt
  cd ~ && NOMERIX_SMOKE_START=1 nomerix | tee ~/smoke.txt
  grep -qx "Справочник $data/nomerix.mdb: открыт, записей 1000" ~/smoke.txt
  test "$(nomerix --version)" = "nomerix '"$version"'"
  test "$(nomerix-db --version)" = "nomerix-db '"$version"'"
'
step "used as an ordinary user"

# Another program loads the collation from the package's own library folder.
in_root apt-get install -y -qq sqlite3 >/dev/null
as_user "sqlite3 ~/.local/share/Абонтека/nomerix.mdb \
  '.load /usr/lib/$multiarch/nomerix/nomerix_sqlite' \"SELECT count(*) FROM AB_DATA WHERE FIO LIKE 'и*'\"" |
  grep -Eq '^[0-9]+$'
step "the SQLite extension loaded by sqlite3"

in_root apt-get purge -y -qq nomerix >/dev/null
left=$(while read -r f; do [ -f "$root$f" ] || [ -L "$root$f" ] && echo "$f"; done <"$root/tmp/installed-files" || true)
if [ -n "$left" ]; then
  echo "files left after the purge:" >&2
  echo "$left" >&2
  exit 1
fi
for d in $(grep -E '/(nomerix|doc/nomerix)$' "$root/tmp/installed-files"); do
  [ ! -e "$root$d" ] || { echo "folder left after the purge: $d" >&2; exit 1; }
done
test -f "$root/home/clerk/.local/share/Абонтека/nomerix.mdb"
test -f "$root/home/clerk/empty.mdb"
step "purged: every installed file gone, the user's directory kept"
echo "package check passed in $(($(date +%s) - started)) s"
