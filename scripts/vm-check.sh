#!/usr/bin/env bash
# Runs the clerk's whole path on a real Linux kernel, in a virtual machine: a logger made by the
# kernel's userspace HID driver, the udev rule and logind's ACL for the user at the seat, the systemd
# user manager starting OlvixService in a graphical session, the service starting Olvix, Olvix
# downloading through the hidraw node, the reports, and the service stopping.
#
# The machine is a minimal Debian 12 made from Debian's packages (debootstrap, the mirror this
# machine's apt sources name) into which the project's Debian package is installed with apt, so that
# its Depends are proven on a clean root. The root without the package is kept in the build folder
# ($OLVIX_BUILD_DIR, default build/, under vm/) and made again only when its recipe changes; the
# package is taken from the build folder and made there when it is missing. qemu boots it under
# software emulation (no KVM needed) with the changes thrown away at the end (-snapshot). A runner
# inside (scripts/vm/runner.sh) prints one line per result on the serial console; this script
# prints those lines, and exits 1 when any check failed or the machine never reported, keeping the
# serial log (vm/serial.log) for a failed run.
#
# Needs root (debootstrap, chroot); installs qemu-system-x86 and debootstrap when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=$(realpath "${OLVIX_BUILD_DIR:-build}")
vm_dir=$build_dir/vm
started=$SECONDS

step() { echo "== vm check: $* ($((SECONDS - started)) s) =="; }
fail() {
    echo "vm check FAILED: $*" >&2
    exit 1
}

if [ "$(id -u)" -ne 0 ]; then
    exec sudo -E OLVIX_BUILD_DIR="$build_dir" bash "$0" "$@"
fi
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8

tools=(qemu-system-x86 seabios debootstrap e2fsprogs)
missing=()
for p in "${tools[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    step "installing ${missing[*]}"
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The mirror of this machine's own apt sources, so the machine comes from where every other package does.
mirror=$(sed -n 's/^URIs: *\(http[^ ]*\/debian\)\/\?$/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null | head -1)
[ -n "$mirror" ] || mirror=$(sed -n 's/^deb \[\?[^]]*\]\? *\(http[^ ]*\/debian\)\/\? .*/\1/p' /etc/apt/sources.list 2>/dev/null | head -1)
[ -n "$mirror" ] || mirror=http://deb.debian.org/debian

# ---------------------------------------------------------------------------------------------------
# The package, from the build folder; made again when the build (brought up to date with the sources
# first) is newer than it.
[ -f "$build_dir/CPackConfig.cmake" ] || fail "no configured build in $build_dir (run scripts/test.sh first)"
cmake --build "$build_dir" >"$vm_dir.build.log" 2>&1 || { tail -30 "$vm_dir.build.log" >&2; fail "the build in $build_dir failed"; }
rm -f "$vm_dir.build.log"
deb=$(ls "$build_dir"/olvix_*.deb 2>/dev/null | head -1 || true)
stale=no
if [ -n "$deb" ]; then
    for made in "$build_dir/CPackConfig.cmake" "$build_dir"/bin/Olvix "$build_dir"/bin/OlvixService \
        "$build_dir"/bin/olvix-cli "$build_dir"/bin/olvix-logger-sim "$build_dir"/bin/olvix-report; do
        [ "$made" -nt "$deb" ] && stale=yes
    done
fi
if [ -z "$deb" ] || [ "$stale" = yes ]; then
    rm -f "$build_dir"/olvix_*.deb
    step "making the package"
    (cd "$build_dir" && cpack -G DEB >/dev/null) || fail "cpack failed"
    deb=$(ls "$build_dir"/olvix_*.deb 2>/dev/null | head -1 || true)
    [ -n "$deb" ] || fail "cpack made no package in $build_dir"
fi
echo "package: $deb"

# ---------------------------------------------------------------------------------------------------
# The root without the package. Everything that makes it is in this function, whose text (with the
# mirror) is the key of the kept root.
base_packages=systemd,systemd-sysv,udev,dbus,dbus-user-session,libpam-systemd,linux-image-amd64,acl,kmod,xvfb
build_base() {
    local root=$1
    debootstrap --foreign --variant=minbase --include="$base_packages" bookworm "$root" "$mirror" >"$vm_dir/debootstrap.log" 2>&1 ||
        { tail -20 "$vm_dir/debootstrap.log" >&2; return 1; }
    # What the machine never reads is not unpacked: documentation, translations, and the kernel
    # modules of hardware it does not have (it needs virtio, ext4 and HID; hidraw is built in).
    mkdir -p "$root/etc/dpkg/dpkg.cfg.d"
    cat >"$root/etc/dpkg/dpkg.cfg.d/olvix-vm" <<FILTER
path-exclude=/usr/share/doc/*
path-include=/usr/share/doc/*/copyright
path-exclude=/usr/share/man/*
path-exclude=/usr/share/info/*
path-exclude=/usr/share/locale/*
path-exclude=/lib/modules/*/kernel/drivers/*
path-include=/lib/modules/*/kernel/drivers/hid/*
path-include=/lib/modules/*/kernel/drivers/virtio/*
path-include=/lib/modules/*/kernel/drivers/block/virtio_blk.ko
path-exclude=/lib/modules/*/kernel/sound/*
path-exclude=/lib/modules/*/kernel/net/*
path-exclude=/lib/modules/*/kernel/fs/*
path-include=/lib/modules/*/kernel/fs/ext4/*
path-include=/lib/modules/*/kernel/fs/jbd2/*
path-include=/lib/modules/*/kernel/fs/mbcache.ko
FILTER
    # The initramfs is made once, with the few modules a virtio disk needs, instead of twice with all.
    mkdir -p "$root/etc/initramfs-tools/conf.d" "$root/usr/share/initramfs-tools/modules.d"
    echo MODULES=list >"$root/etc/initramfs-tools/conf.d/olvix-vm"
    printf '%s\n' virtio_pci virtio_blk ext4 >"$root/usr/share/initramfs-tools/modules.d/olvix-vm"
    chroot "$root" /debootstrap/debootstrap --second-stage >>"$vm_dir/debootstrap.log" 2>&1 ||
        { tail -20 "$vm_dir/debootstrap.log" >&2; return 1; }
    # The same suites as this machine (updates and security), so the package's Depends resolve as here.
    cat >"$root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb ${mirror%/debian}/debian-security bookworm-security main
SOURCES
    echo olvix-vm >"$root/etc/hostname"
    # A clerk logged in on tty1: the active session of seat0, which receives the logger's ACL. A
    # visitor who is not at the seat.
    chroot "$root" useradd -m -u 1000 -s /bin/bash clerk
    chroot "$root" useradd -m -u 1001 -s /bin/bash visitor
    mkdir -p "$root/etc/systemd/system/getty@tty1.service.d"
    printf '%s\n' '[Service]' 'ExecStart=' 'ExecStart=-/sbin/agetty --autologin clerk --noclear %I $TERM' \
        >"$root/etc/systemd/system/getty@tty1.service.d/autologin.conf"
    # The serial console carries the runner's lines only.
    ln -sf /dev/null "$root/etc/systemd/system/serial-getty@ttyS0.service"
    chroot "$root" apt-get clean
}

base_key=$( (declare -f build_base; echo "$base_packages $mirror") | sha256sum | cut -c1-16)
base=$vm_dir/base
if [ "$(cat "$vm_dir/base.key" 2>/dev/null)" != "$base_key" ] || [ ! -d "$base" ]; then
    step "making the Debian 12 root (debootstrap from $mirror)"
    mkdir -p "$vm_dir"
    rm -rf "$base" "$vm_dir/base.key"
    build_base "$base" || fail "the Debian root could not be made (log: $vm_dir/debootstrap.log)"
    echo "$base_key" >"$vm_dir/base.key"
else
    step "the Debian 12 root is kept from an earlier run ($base_key)"
fi

# ---------------------------------------------------------------------------------------------------
# This run's root: the kept one, the package installed with apt, the runner.
root=$vm_dir/root
mounted=()
cleanup() {
    local status=$?
    local m
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount -l "${mounted[i]}" 2>/dev/null || true
    done
    exit $status
}
trap cleanup EXIT
bind() {
    mount --bind "$1" "$2"
    mounted+=("$2")
}

step "installing the package into a copy of the root"
rm -rf "$root"
cp -a "$base" "$root"
mkdir -p "$vm_dir/apt-archives/partial"
bind /proc "$root/proc"
bind /dev "$root/dev"
bind "$vm_dir/apt-archives" "$root/var/cache/apt/archives"
cp "$deb" "$root/tmp/olvix.deb"
install_package() {
    chroot "$root" apt-get install -y -q --no-install-recommends /tmp/olvix.deb >"$vm_dir/apt.log" 2>&1
}
if ! install_package; then
    # The lists of a kept root go stale when the mirror moves on.
    chroot "$root" apt-get update -q >>"$vm_dir/apt.log" 2>&1 || true
    install_package || { tail -30 "$vm_dir/apt.log" >&2; fail "apt could not install the package (log: $vm_dir/apt.log)"; }
fi
grep -E "^(Setting up|olvix)" "$vm_dir/apt.log" | grep -c "^Setting up" | sed 's/^/packages set up: /'
rm -f "$root/tmp/olvix.deb"

# The pages are laid out for the fonts the package brings: every text must fit with only the fonts a
# clean installation has (those of this root), not the build machine's.
step "the pages' texts with only the fonts of the clean root"
cat >"$vm_dir/fonts.conf" <<FONTS
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$root/usr/share/fonts</dir>
  <cachedir>$vm_dir/fontconfig-cache</cachedir>
  <include ignore_missing="yes">$root/etc/fonts/conf.d</include>
</fontconfig>
FONTS
echo "font families: $(FONTCONFIG_FILE=$vm_dir/fonts.conf fc-list : family | sort -u | tr '\n' ';')"
rm -rf "$vm_dir/text-fit"
if ! FONTCONFIG_FILE=$vm_dir/fonts.conf NIMBREL_ROOT=$vm_dir/text-fit "$build_dir/bin/TestPageTexts" >"$vm_dir/text-fit.log" 2>&1; then
    grep -E "^(FAIL|   Loc)|does not fit|Totals" "$vm_dir/text-fit.log" | head -40 >&2
    fail "texts of the pages do not fit with the fonts of a clean installation (log: $vm_dir/text-fit.log)"
fi
grep "^Totals" "$vm_dir/text-fit.log"
# Pictures of the pages as a clean installation shows them, for a person to look at.
rm -rf "$vm_dir/pages"
if FONTCONFIG_FILE=$vm_dir/fonts.conf NIMBREL_ROOT=$vm_dir/pages QT_QPA_PLATFORM=offscreen \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent timeout 120 "$build_dir/bin/Olvix" --demo >"$vm_dir/demo.log" 2>&1; then
    echo "pictures of the pages: $(ls "$vm_dir"/pages/*.png 2>/dev/null | tr '\n' ' ')"
else
    fail "the headless demo failed with the fonts of a clean installation (log: $vm_dir/demo.log)"
fi
for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount "${mounted[i]}"; done
mounted=()

install -D -m 755 "$source_dir/scripts/vm/runner.sh" "$root/usr/local/lib/olvix-vm/runner"
install -D -m 644 "$source_dir/scripts/vm/olvix-vm-check.service" "$root/etc/systemd/system/olvix-vm-check.service"
ln -sf /etc/systemd/system/olvix-vm-check.service "$root/etc/systemd/system/multi-user.target.wants/olvix-vm-check.service"
for unit in "$source_dir"/scripts/vm/user/*; do
    install -D -m 644 "$unit" "$root/etc/systemd/user/$(basename "$unit")"
done

# Reports made here by the build, for the machine to verify with the package.
made=$vm_dir/host-reports
rm -rf "$made"
mkdir -p "$made"
NIMBREL_ROOT=$made/root OLVIX_AUDIT_JOURNAL=off "$build_dir/bin/olvix-cli" sample "$made/host.bin" --seed 3 >/dev/null &&
    NIMBREL_ROOT=$made/root OLVIX_AUDIT_JOURNAL=off "$build_dir/bin/olvix-cli" report "$made/host.bin" \
        --pdf "$made/host.pdf" --excel "$made/host.xls" >/dev/null ||
    fail "the build could not make the reports for the machine to verify"
for f in host.bin host.pdf host.xls; do
    install -D -m 644 "$made/$f" "$root/usr/local/lib/olvix-vm/$f"
done

step "making the disk image"
rm -f "$vm_dir/root.img"
mkfs.ext4 -q -F -L olvix-vm -d "$root" "$vm_dir/root.img" 2G || fail "mkfs.ext4 could not make the disk image"
kernel=$(ls "$root"/boot/vmlinuz-* | head -1)
initrd=$(ls "$root"/boot/initrd.img-* | head -1)
cp "$kernel" "$vm_dir/vmlinuz"
cp "$initrd" "$vm_dir/initrd.img"
rm -rf "$root"

# ---------------------------------------------------------------------------------------------------
step "booting the machine (qemu, software emulation)"
accel=tcg
if [ -w /dev/kvm ]; then
    # A /dev/kvm that is there but runs no guest (nested virtualisation off) would hang the machine with
    # nothing on its console: KVM is used only when a kernel started with it prints its first line.
    probe=$vm_dir/kvm-probe.log
    rm -f "$probe"
    timeout 20 qemu-system-x86_64 -accel kvm -m 256 -smp 1 -display none -monitor none -serial "file:$probe" \
        -kernel "$vm_dir/vmlinuz" -append "console=ttyS0 panic=-1" -nic none -no-reboot >/dev/null 2>&1 || true
    if grep -aq "Linux version" "$probe" 2>/dev/null; then
        accel=kvm
    else
        echo "vm check: /dev/kvm runs no guest here: software emulation"
    fi
fi
log=$vm_dir/serial.log
rm -f "$log"
# The runner powers the machine off after its last check; the limit only ends a machine that hangs.
status=0
timeout 900 qemu-system-x86_64 -accel "$accel" -m 1536 -smp 2 -display none -monitor none \
    -serial "file:$log" -kernel "$vm_dir/vmlinuz" -initrd "$vm_dir/initrd.img" \
    -append "root=/dev/vda rw console=ttyS0 loglevel=4 systemd.show_status=0" \
    -drive "file=$vm_dir/root.img,format=raw,if=virtio" -nic none -no-reboot -snapshot || status=$?
[ "$status" -ne 124 ] || echo "vm check: the machine did not power off within 900 s" >&2
[ -f "$log" ] || fail "qemu wrote no serial log (exit $status)"

tr -d '\r' <"$log" | grep -a '^vm-check: ' | sed 's/^vm-check: //' || true
summary=$(tr -d '\r' <"$log" | grep -a '^vm-check: done ' | tail -1 || true)
summary=${summary#vm-check: }
rm -f "$vm_dir/root.img"
if [ -z "$summary" ]; then
    fail "the machine never reported its results (qemu exit $status); serial log: $log"
fi
if [[ "$summary" != *" 0 failed"* ]]; then
    fail "$summary; serial log: $log"
fi
step "passed"
