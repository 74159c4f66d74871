#!/usr/bin/env bash
# Makes the Debian package from the release build (build/, or $OLVIX_BUILD_DIR, as scripts/test.sh
# leaves it) and checks it end to end on this machine: its file list and control fields, lintian
# (errors fail, and a missing manual page), the manual pages (man -l) and the AppStream description
# (appstreamcli validate), installing it with apt-get, the installed programs run by an ordinary user
# (the headless demo from /opt/olvix with a data root of its own, olvix-cli dump and report from /usr/bin), the
# service unit and autostart entry that the installation wrote (systemd-analyze verify,
# desktop-file-validate), an administrator's own udev rule in /etc that a reinstallation and the purge
# leave as it is, and purging it again, after which nothing of it may be left.
#
# apt-get needs root: run as root or with sudo. As root, the programs run under an unused user ID.
# The check refuses to start when the package or the service is already installed, so that it never
# removes an installation it did not make.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=$(realpath "${OLVIX_BUILD_DIR:-build}")
started=$SECONDS

step() { echo "== package check: $* =="; }
fail() {
    echo "package check FAILED: $*" >&2
    exit 1
}

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive

bash scripts/install-deps.sh
[ -f "$build_dir/CPackConfig.cmake" ] || fail "no configured build in $build_dir (run scripts/test.sh first)"
for tool in cpack dpkg-deb lintian desktop-file-validate appstreamcli man systemd-analyze apt-get setpriv; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

unit=/etc/systemd/user/OlvixService.service
unit_link=/etc/systemd/user/graphical-session.target.wants/OlvixService.service
etc_rule=/etc/udev/rules.d/70-olvix-logger.rules
autostart=/etc/xdg/autostart/olvix-service.desktop
packaged_rule=/usr/lib/udev/rules.d/70-olvix-logger.rules
metainfo=usr/share/metainfo/com.example.olvix.metainfo.xml
if dpkg-query -W -f='${Status}' olvix 2>/dev/null | grep -qv "not-installed"; then
    fail "the package olvix is installed on this machine; the check installs and purges it: remove it first"
fi
for path in /opt/olvix /etc/olvix "$unit" "$unit_link" "$etc_rule" "$autostart"; do
    [ ! -e "$path" ] && [ ! -L "$path" ] || fail "$path exists; the check would remove it: remove it first"
done

work=$(mktemp -d /tmp/olvix-package-check.XXXXXX)
installed=no
admin_rule=no
cleanup() {
    local status=$?
    if [ "$installed" = yes ]; then
        echo "package check: purging the package after a failure" >&2
        $SUDO apt-get purge -y -qq olvix >/dev/null 2>&1 || true
    fi
    # The administrator's rule that the check put in place (none was there before it started).
    if [ "$admin_rule" = yes ]; then
        $SUDO rm -f "$etc_rule"
    fi
    rm -rf "$work"
    exit $status
}
trap cleanup EXIT

# ---------------------------------------------------------------------------------------------------
step "building the package"
# Brings the build up to date with the sources first (nothing to do right after scripts/test.sh).
cmake --build "$build_dir" >"$work/build.log" 2>&1 || {
    cat "$work/build.log" >&2
    fail "the build in $build_dir failed"
}
rm -f "$build_dir"/olvix_*.deb
(cd "$build_dir" && cpack -G DEB) >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    fail "cpack failed"
}
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build_dir/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
deb="$build_dir/olvix_${version}_${arch}.deb"
[ -n "$version" ] && [ -f "$deb" ] || fail "cpack did not make olvix_${version}_${arch}.deb: $(ls "$build_dir"/*.deb 2>&1)"
echo "$deb"

# ---------------------------------------------------------------------------------------------------
step "file list"
{
    dir() { echo "drwxr-xr-x $1"; }
    file() { echo "-rw-r--r-- $1"; }
    program() { echo "-rwxr-xr-x $1"; }
    link() { echo "lrwxrwxrwx $1 -> $2"; }
    for d in etc etc/olvix etc/udev etc/udev/rules.d etc/xdg etc/xdg/autostart opt opt/olvix opt/olvix/Help \
        opt/olvix/reftable usr usr/bin usr/lib usr/lib/udev usr/lib/udev/rules.d usr/share usr/share/applications \
        usr/share/doc usr/share/doc/olvix usr/share/icons usr/share/icons/hicolor usr/share/lintian usr/share/lintian/overrides \
        usr/share/man usr/share/man/man1 usr/share/man/man8 usr/share/metainfo; do
        dir "./$d/"
    done
    file ./etc/olvix/config.ini
    link ./opt/olvix/config.ini /etc/olvix/config.ini
    while read -r name; do
        program "./opt/olvix/$name"
    done <"$build_dir/packaging/programs"
    for help in "$source_dir"/resources/Help/*; do
        file "./opt/olvix/Help/$(basename "$help")"
    done
    for table in low middle high; do
        file "./opt/olvix/reftable/$table.txt"
    done
    link ./usr/bin/olvix /opt/olvix/Olvix
    link ./usr/bin/olvix-cli /opt/olvix/olvix-cli
    file ./usr/lib/udev/rules.d/70-olvix-logger.rules
    file ./usr/share/applications/olvix.desktop
    file ./usr/share/doc/olvix/changelog.gz
    file ./usr/share/doc/olvix/copyright
    for size in 16 22 24 32 48 64 128 256; do
        dir "./usr/share/icons/hicolor/${size}x${size}/"
        dir "./usr/share/icons/hicolor/${size}x${size}/apps/"
        file "./usr/share/icons/hicolor/${size}x${size}/apps/olvix.png"
    done
    file ./usr/share/lintian/overrides/olvix
    file ./usr/share/man/man1/olvix.1.gz
    file ./usr/share/man/man1/olvix-cli.1.gz
    file ./usr/share/man/man8/OlvixService.8.gz
    file "./$metainfo"
} | sort >"$work/expected"
# The mode and path (with a link's target) of each entry; every entry belongs to root.
dpkg-deb -c "$deb" | awk '{
    line = ($2 == "root/root" ? "" : "owner " $2 ": ") $1
    for (i = 6; i <= NF; i++) line = line " " $i
    print line
}' | sort >"$work/actual"
if ! diff -u "$work/expected" "$work/actual"; then
    fail "the package's files differ from the list above (- expected, + in the package)"
fi
echo "$(wc -l <"$work/actual") entries as expected"

# ---------------------------------------------------------------------------------------------------
step "control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = olvix ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
echo "Depends: $depends"
# The libraries come from what the programs link (dpkg-shlibdeps), the fonts are named.
for needed in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libudev1 libsystemd0 libhpdf-2.3.0 libxlsxwriter4 \
    libfontconfig1 libharfbuzz-subset0 libqpdf29 fonts-wqy-zenhei fonts-liberation2 fonts-urw-base35; do
    [[ ", $depends," == *", $needed "* || ", $depends," == *", $needed,"* ]] || fail "Depends lacks $needed"
done
dpkg-deb -e "$deb" "$work/control"
[ "$(cat "$work/control/conffiles")" = /etc/olvix/config.ini ] || fail "conffiles: $(cat "$work/control/conffiles")"
for script in postinst prerm; do
    [ -x "$work/control/$script" ] || fail "the $script script is not executable"
done

# ---------------------------------------------------------------------------------------------------
# The programs run as an ordinary user: as root, an unused user ID with no account; else this user.
# Everything they may write goes into a folder of their own.
run_as=()
if [ "$(id -u)" -eq 0 ]; then
    uid=""
    for candidate in $(seq 1990001 1990100); do
        if ! getent passwd "$candidate" >/dev/null && ! getent group "$candidate" >/dev/null &&
            ! pgrep -U "$candidate" >/dev/null; then
            uid=$candidate
            break
        fi
    done
    [ -n "$uid" ] || fail "no unused user ID found"
    run_as=(setpriv --reuid="$uid" --regid="$uid" --clear-groups)
else
    uid=$(id -u)
fi
user_home="$work/user"
mkdir -p "$user_home/home" "$user_home/data" "$user_home/runtime" "$user_home/tmp"
chmod 755 "$work"
chmod 700 "$user_home/runtime"
chown -R "$uid:$uid" "$user_home" 2>/dev/null || chown -R "$uid" "$user_home"
as_user() {
    "${run_as[@]}" env -i PATH=/usr/bin:/bin HOME="$user_home/home" NIMBREL_ROOT="$user_home/data" \
        XDG_RUNTIME_DIR="$user_home/runtime" TMPDIR="$user_home/tmp" TZ=UTC LANG=C.UTF-8 QT_QPA_PLATFORM=offscreen "$@"
}
cp "$deb" "$user_home/"
chmod 644 "$user_home/$(basename "$deb")"

step "lintian"
# Errors fail the check; the warnings that are left are printed.
if ! as_user lintian --fail-on error "$user_home/$(basename "$deb")" >"$work/lintian.log" 2>&1; then
    cat "$work/lintian.log" >&2
    fail "lintian found errors"
fi
cat "$work/lintian.log"
# Every program in /usr/bin has its manual page, and lintian reads them without complaint.
if grep -E "no-manual-page|manual-page|groff-message" "$work/lintian.log"; then
    fail "lintian finds fault with the manual pages (above)"
fi
mkdir "$work/files"
dpkg-deb -x "$deb" "$work/files"
desktop-file-validate "$work/files/usr/share/applications/olvix.desktop" || fail "the menu entry is not valid"

step "manual pages"
for page in man1/olvix.1.gz man1/olvix-cli.1.gz man8/OlvixService.8.gz; do
    # man prints what groff does not accept on standard error: any of it fails.
    if ! text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/files/usr/share/man/$page" \
        2>"$work/man.err") ||
        [ -s "$work/man.err" ]; then
        fail "man -l $page: $(cat "$work/man.err")"
    fi
    name=$(basename "$page" | sed 's/\.[18]\.gz$//')
    grep -q "^NAME" <<<"$text" && grep -Eq "^ *$name +- " <<<"$text" || fail "$page does not name $name"
    echo "$page: $(wc -l <<<"$text") lines"
done
# olvix-cli's synopsis is its --help, line by line.
cli_page=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$work/files/usr/share/man/man1/olvix-cli.1.gz" 2>/dev/null)
while read -r form; do
    grep -qF -- "$form" <<<"$cli_page" || fail "olvix-cli(1) lacks the usage line: $form"
done < <("$build_dir/bin/olvix-cli" --help | sed 's/^usage: //')

step "AppStream description"
appstreamcli validate --no-net "$work/files/$metainfo" || fail "$metainfo is not valid"
grep -q "<launchable type=\"desktop-id\">olvix.desktop</launchable>" "$work/files/$metainfo" ||
    fail "$metainfo does not lead to the menu entry olvix.desktop"
grep -q "<release version=\"$version\"" "$work/files/$metainfo" || fail "$metainfo has no release $version"

# ---------------------------------------------------------------------------------------------------
step "installing"
dpkg-query -W -f='${Package}\n' | sort >"$work/packages-before"
# What the package ships and was not on the machine before must be gone after the purge.
sed -e 's/^[^ ]* //' -e 's/ -> .*//' -e 's|^\.||' -e 's|/$||' "$work/actual" |
    while read -r path; do
        if [ ! -e "$path" ] && [ ! -L "$path" ]; then echo "$path"; fi
    done >"$work/new-paths"
installed=yes
$SUDO apt-get install -y --no-install-recommends "$deb" >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    fail "apt-get install failed"
}
grep -v "^(Reading database" "$work/install.log" | sed 's/^/  /'
dpkg-query -W -f='${Status}' olvix | grep -q "install ok installed" || fail "olvix is not installed"
# The maintainer script must not fail quietly either: it says when the service was not installed.
grep -q "olvix: the device-watch service was not installed" "$work/install.log" &&
    fail "the service was not installed (see above)"

step "what the installation put in place"
[ "$(readlink -f /usr/bin/olvix)" = /opt/olvix/Olvix ] || fail "/usr/bin/olvix does not lead to /opt/olvix/Olvix"
[ "$(readlink -f /usr/bin/olvix-cli)" = /opt/olvix/olvix-cli ] || fail "/usr/bin/olvix-cli does not lead to olvix-cli"
while read -r name; do
    if ldd "/opt/olvix/$name" | grep "not found"; then
        fail "/opt/olvix/$name lacks a library"
    fi
done <"$build_dir/packaging/programs"
[ -f "$unit" ] || fail "OlvixService /install did not write $unit"
[ "$(readlink "$unit_link")" = "$unit" ] || fail "the service is not enabled for every user ($unit_link)"
grep -qx "ExecStart=/opt/olvix/OlvixService" "$unit" || fail "the unit does not start /opt/olvix/OlvixService"
# The rule is the package's in /usr/lib; nothing in /etc hides it.
[ -f "$packaged_rule" ] || fail "$packaged_rule is missing"
[ ! -e "$etc_rule" ] && [ ! -L "$etc_rule" ] || fail "the installation made $etc_rule"
# systemd-analyze prints what it does not accept and may still exit with 0: any output fails.
verify_runtime=$(mktemp -d "$work/verify.XXXXXX")
chmod 700 "$verify_runtime"
if ! verify_output=$(XDG_RUNTIME_DIR=$verify_runtime systemd-analyze --user verify "$unit" 2>&1) ||
    [ -n "$verify_output" ]; then
    fail "systemd-analyze does not accept $unit: $verify_output"
fi
echo "$unit enabled and accepted by systemd-analyze verify"
[ -f "$autostart" ] || fail "OlvixService /install did not write $autostart"
grep -qx "Exec=/opt/olvix/OlvixService /session" "$autostart" || fail "$autostart does not run OlvixService /session"
desktop-file-validate "$autostart" || fail "the autostart entry $autostart is not valid"
echo "$autostart written and accepted by desktop-file-validate"
# Where the service cannot be installed (here: under a system root that does not exist), the
# maintainer script says so and the installation still goes on.
if ! OLVIX_SYSTEM_ROOT="$work/no-such-root" sh "$work/control/postinst" configure 2>"$work/postinst.err"; then
    fail "postinst fails when the service cannot be installed: $(cat "$work/postinst.err")"
fi
grep -q "^OlvixService: Couldn't open service manager" "$work/postinst.err" &&
    grep -q "^olvix: the device-watch service was not installed" "$work/postinst.err" ||
    fail "postinst does not say that the service was not installed: $(cat "$work/postinst.err")"

# ---------------------------------------------------------------------------------------------------
step "the headless demo from /opt/olvix as user $uid"
snapshot() { find /opt/olvix /etc/olvix -printf '%M %u %s %T@ %p\n' | sort; }
snapshot >"$work/program-folder-before"
as_user test ! -w /opt/olvix || fail "the program folder is writable by an ordinary user"
if ! as_user /opt/olvix/Olvix --demo >"$work/demo.out" 2>"$work/demo.err"; then
    cat "$work/demo.out" "$work/demo.err" >&2
    fail "Olvix --demo failed"
fi
cat "$work/demo.out"
saved=$(sed -n 's/^Saved //p' "$work/demo.out")
case "$saved" in
"$user_home/data/Data/"*.bin) ;;
*) fail "the demo did not save its download in the data root: '$saved'" ;;
esac
[ "$(stat -c %s "$saved")" -eq 16384 ] || fail "$saved does not hold the logger's 16384 bytes"
for page in system-information parameters chart data-table history; do
    [ -s "$user_home/data/olvix-$page.png" ] || fail "the demo wrote no picture of the $page page"
done
# Nothing of the installation changed: the settings file could not be written back, silently.
snapshot >"$work/program-folder-after"
diff -u "$work/program-folder-before" "$work/program-folder-after" || fail "the demo changed the program folder"

step "olvix-cli dump from /usr/bin"
# The installed tool finds its reference tables through the link: it decodes exactly as the build does.
as_user /usr/bin/olvix-cli dump "$saved" >"$work/dump-installed" || fail "olvix-cli dump failed"
env -i PATH=/usr/bin:/bin TZ=UTC LANG=C.UTF-8 "$build_dir/bin/olvix-cli" dump "$saved" >"$work/dump-build" ||
    fail "the build's olvix-cli dump failed"
[ -s "$work/dump-installed" ] || fail "olvix-cli dump printed nothing"
cmp -s "$work/dump-installed" "$work/dump-build" || fail "the installed olvix-cli decodes differently from the build"
grep -q '"samples"' "$work/dump-installed" || fail "the dump holds no samples"
echo "$(wc -c <"$work/dump-installed") bytes, the same as from the build"

step "olvix-cli report from /usr/bin"
# olvix-cli starts olvix-report from its own folder: the link leads it to /opt/olvix.
as_user /usr/bin/olvix-cli report "$saved" --pdf "$user_home/data/report.pdf" --excel "$user_home/data/report.xls" ||
    fail "olvix-cli report failed"
[ "$(head -c 5 "$user_home/data/report.pdf")" = "%PDF-" ] || fail "olvix-cli report wrote no PDF"
[ "$(head -c 2 "$user_home/data/report.xls")" = "PK" ] || fail "olvix-cli report wrote no workbook"

# ---------------------------------------------------------------------------------------------------
step "an administrator's own udev rule in /etc"
# An edited copy of the rule takes the place of the packaged one: a reinstallation (prerm upgrade,
# then postinst configure, as an upgrade runs them) and the purge leave it exactly as it is.
admin_rule=yes
{
    cat "$packaged_rule"
    echo '# this site: the logger for everybody in the lab'
    echo 'SUBSYSTEM=="hidraw", ATTRS{idVendor}=="0fe6", ATTRS{idProduct}=="0413", MODE="0666"'
} | $SUDO tee "$etc_rule" >/dev/null
cp "$etc_rule" "$work/admin-rule"
$SUDO apt-get install -y --reinstall --no-install-recommends "$deb" >"$work/reinstall.log" 2>&1 || {
    cat "$work/reinstall.log" >&2
    fail "apt-get install --reinstall failed"
}
grep -q "olvix: the device-watch service" "$work/reinstall.log" &&
    fail "the service was not reinstalled: $(cat "$work/reinstall.log")"
grep -q "OlvixService:" "$work/reinstall.log" && fail "OlvixService spoke: $(cat "$work/reinstall.log")"
cmp -s "$etc_rule" "$work/admin-rule" || fail "the reinstallation changed $etc_rule"
[ -f "$unit" ] || fail "the reinstallation left no $unit"
echo "$etc_rule kept over a reinstallation"

# ---------------------------------------------------------------------------------------------------
step "purging"
$SUDO apt-get purge -y olvix >"$work/purge.log" 2>&1 || {
    cat "$work/purge.log" >&2
    fail "apt-get purge failed"
}
installed=no
grep -v "^(Reading database" "$work/purge.log" | sed 's/^/  /'
if dpkg-query -W -f='${Status}' olvix 2>/dev/null | grep -qv "not-installed"; then
    fail "olvix is still known to dpkg: $(dpkg-query -W -f='${Status}' olvix)"
fi
cmp -s "$etc_rule" "$work/admin-rule" || fail "the purge changed or removed the administrator's $etc_rule"
echo "$etc_rule kept over the purge"
# The check's own rule goes, and with it the folders the package made (they stayed for the rule).
$SUDO rm -f "$etc_rule"
admin_rule=no
for folder in /etc/udev/rules.d /etc/udev; do
    if grep -qx "$folder" "$work/new-paths"; then
        $SUDO rmdir "$folder"
    fi
done
left=()
while read -r path; do
    if [ -e "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done < <(cat "$work/new-paths"; printf '%s\n' "$unit" "$unit_link" "$etc_rule" "$autostart")
[ ${#left[@]} -eq 0 ] || fail "left behind after the purge: ${left[*]}"
# Packages that the installation brought along go again.
dpkg-query -W -f='${Package}\n' | sort >"$work/packages-after"
brought=$(comm -13 "$work/packages-before" "$work/packages-after")
if [ -n "$brought" ]; then
    echo "purging what the installation brought along: $brought"
    # shellcheck disable=SC2086
    $SUDO apt-get purge -y -qq $brought >/dev/null
    dpkg-query -W -f='${Package}\n' | sort >"$work/packages-after"
fi
diff -u "$work/packages-before" "$work/packages-after" || fail "the installed packages changed (see above)"
echo "nothing of the package is left"

echo "package check passed in $((SECONDS - started)) s"
