#!/usr/bin/env bash
# Builds the Debian package and tries it in a fresh Debian 12 root: installs it with apt (which
# brings what the package says it depends on, and nothing else), starts the installed program
# as a new user from a fresh home under Xvfb (tests/packaging/install_check.py), then purges it
# and compares the system folders with how they were before the install.
#
# Usage (as root: it uses debootstrap, chroot and mounts; needs the Debian mirror):
#   scripts/package-check.sh [build-dir]
# The fresh root's base system is made once and kept in $BOXVISOR_PACKAGE_CHECK_CACHE
# (default ~/.cache/boxvisor-package-check). The first run downloads the base system and the
# program's libraries (Qt and the rest) and takes several minutes; CI does not run it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$top/build"}
cache=${BOXVISOR_PACKAGE_CHECK_CACHE:-"$HOME/.cache/boxvisor-package-check"}
[ "$(id -u)" -eq 0 ] || { echo "package-check: run as root (debootstrap, chroot, mounts)" >&2; exit 2; }

export DEBIAN_FRONTEND=noninteractive
for tool in debootstrap cpack dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || apt-get install -y -qq debootstrap dpkg-dev >/dev/null
done

echo "== building the package"
nice -n 10 cmake --build "$build" --target boxvisor boxvisor_pim
rm -f "$build"/boxvisor_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/boxvisor_*.deb)
echo "   $deb"
dpkg-deb --field "$deb" Depends

# The mirror the machine's own apt uses.
mirror=$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" { print $2; exit }' /etc/apt/sources.list)
base="$cache/bookworm-minbase.tar"
if [ ! -f "$base" ]; then
    echo "== making the base root (once; kept in $cache)"
    mkdir -p "$cache"
    tmpbase=$(mktemp -d)
    debootstrap --variant=minbase bookworm "$tmpbase" "$mirror" >/dev/null
    tar -C "$tmpbase" -cf "$base.part" .
    rm -rf "$tmpbase"
    mv "$base.part" "$base"
fi

root=$(mktemp -d /tmp/boxvisor-root.XXXXXX)
cleanup() {
    for m in dev/shm dev/pts dev proc; do umount "$root/$m" 2>/dev/null || true; done
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT
tar -C "$root" -xf "$base"
# The base was packed from a private temporary folder; as the new root it must be open to the
# test user.
chmod 755 "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf"
[ -f /etc/apt/sources.list.d/debian.sources ] && cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
# A desktop system's shared-memory folder, where the CAPI library keeps its semaphore.
mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
in_root() { chroot "$root" "$@"; }

echo "== test tools in the fresh root (not the package's dependencies)"
in_root apt-get update -qq
in_root apt-get install -y -qq --no-install-recommends xvfb xauth python3 python3-xlib >/dev/null

# State that systemd's own scripts make when a dependency brings it in (machine id, its
# folders under var/lib) stays after its purge; it is not the package's.
snapshot() {
    (cd "$root" && find usr etc opt var srv -xdev \
        -path var/lib/dpkg -prune -o -path var/lib/apt -prune -o -path var/cache -prune -o \
        -path var/log -prune -o -path var/tmp -prune -o -path etc/ld.so.cache -prune -o \
        -path var/lib/systemd -prune -o -path var/lib/private -prune -o -path etc/machine-id -prune -o \
        -path etc/mtab -prune -o -print | sort)
}
in_root useradd -m tester
before=$(mktemp)
snapshot > "$before"

echo "== apt install ./$(basename "$deb")"
cp "$deb" "$root/tmp/"
in_root apt-get install -y -qq "/tmp/$(basename "$deb")" >/dev/null
in_root dpkg -L boxvisor | grep -E '^/usr/(bin|lib/boxvisor)/' | sed 's/^/   /'

echo "== the installed program, started by a new user"
mkdir -p "$root/opt/check" && cp "$top/tests/packaging/install_check.py" "$root/opt/check/"
status=0
chroot --userspec=tester:tester "$root" env -i HOME=/home/tester PATH=/usr/bin:/bin \
    python3 /opt/check/install_check.py --prefix /usr || status=1
rm -rf "$root/opt/check"

echo "== apt purge --autoremove boxvisor"
# What the package pulled in goes too, its recommendations included (apt keeps those by default).
in_root apt-get purge -y -qq --autoremove -o APT::AutoRemove::RecommendsImportant=false \
    -o APT::AutoRemove::SuggestsImportant=false boxvisor >/dev/null
after=$(mktemp)
snapshot > "$after"
if diff -u "$before" "$after" > "$after.diff"; then
    echo "ok      nothing of the package is left in the system folders"
else
    echo "FAILED  left behind after the purge:"; grep '^[-+][^-+]' "$after.diff" | awk 'NR <= 50'
    status=1
fi
rm -f "$before" "$after" "$after.diff"
exit $status
