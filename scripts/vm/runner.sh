#!/bin/bash
# Inside the virtual machine of scripts/vm-check.sh, as root: drives the clerk's path and prints one
# line per result ("vm-check: PASS ..." or "vm-check: FAIL ...") and a last line
# "vm-check: done N passed, M failed". Every start of a process costs about 0.4 s under software
# emulation, so waiting and reading are done with the shell's own builtins where they can be.
set -u

clerk=clerk
clerk_uid=$(id -u "$clerk")
home=/home/$clerk
data=$home/Nimbrel/Data
program_dir=/opt/olvix
work=/run/olvix-vm
mkdir -p "$work"
passed=0
failed=0

pass() {
    echo "vm-check: PASS $* [${SECONDS} s]"
    passed=$((passed + 1))
}
failure() {
    echo "vm-check: FAIL $* [${SECONDS} s]"
    failed=$((failed + 1))
}
note() { echo "vm-check:   $*"; }

# A pause without a process: a read that times out on a pipe nobody writes.
mkfifo "$work/never"
exec 9<>"$work/never"
pause() { read -r -t "$1" -u 9 || true; }

# Runs the command until it succeeds or SECONDS passes the limit.
wait_until() {
    local limit=$1
    shift
    local end=$((SECONDS + limit))
    until "$@"; do
        [ "$SECONDS" -lt "$end" ] || return 1
        pause 0.5
    done
}

user_env=(XDG_RUNTIME_DIR="/run/user/$clerk_uid" DBUS_SESSION_BUS_ADDRESS="unix:path=/run/user/$clerk_uid/bus")
user_ctl() { env "${user_env[@]}" runuser -u "$clerk" -- systemctl --user "$@"; }

olvix_pids() {
    local p c
    for p in /proc/[0-9]*; do
        { read -r c <"$p/comm"; } 2>/dev/null || continue
        [ "$c" = Olvix ] && echo "${p#/proc/}"
    done
}
olvix_count_is() { [ "$(olvix_pids | wc -l)" -eq "$1" ]; }

downloads() { ls -1 "$data"/*.bin 2>/dev/null; }
download_count_is() { [ "$(downloads | wc -l)" -ge "$1" ]; }

plugged_or_gone() { grep -q '^plugged /dev/hidraw' "$1" || ! kill -0 "$sim_pid" 2>/dev/null; }

# Plugs a logger with the simulator's options; sets sim_pid and node.
plug() {
    local name=$1
    shift
    "$program_dir/olvix-logger-sim" --uhid "$@" >"$work/$name.out" 2>"$work/$name.err" &
    sim_pid=$!
    node=""
    wait_until 60 plugged_or_gone "$work/$name.out"
    if grep -q '^plugged /dev/hidraw' "$work/$name.out"; then
        node=$(sed -n 's/^plugged \(\/dev\/hidraw[0-9]*\).*/\1/p' "$work/$name.out")
        return 0
    fi
    note "simulator: $(cat "$work/$name.out" "$work/$name.err" 2>/dev/null | tr '\n' ' ')"
    return 1
}
unplug() {
    kill -TERM "$sim_pid" 2>/dev/null
    wait "$sim_pid"
}

# What the logger and the window did, for a download that did not come.
tell_what_happened() {
    local name=$1 pid
    note "simulator $name: $(tr '\n' ' ' <"$work/$name.out" 2>/dev/null) $(tr '\n' ' ' <"$work/$name.err" 2>/dev/null)"
    note "nodes: $(ls -l /dev/hidraw* 2>&1 | tr '\n' ' ')"
    for pid in $(olvix_pids); do
        note "Olvix $pid: $(grep -E '^(State|Threads)' "/proc/$pid/status" | tr '\n\t' '  ') wchan $(cat "/proc/$pid/wchan" 2>/dev/null)"
        note "Olvix $pid files: $(ls -l "/proc/$pid/fd" 2>/dev/null | grep -o -E '/dev/hidraw[0-9]+|socket:|anon_inode:[a-z]+' | sort | uniq -c | tr '\n' ' ')"
    done
    journalctl -q -o cat _UID="$clerk_uid" 2>&1 | tail -20 | while read -r line; do note "journal: $line"; done
}

clerk_has_acl() { getfacl -p --omit-header "$node" 2>/dev/null | grep -q "^user:$clerk:rw-"; }

# ---------------------------------------------------------------------------------------------------
# The clerk at the seat.
seat_session() {
    session=$(loginctl show-seat seat0 -p ActiveSession --value 2>/dev/null)
    [ -n "$session" ] && [ "$(loginctl show-session "$session" -p Name --value 2>/dev/null)" = "$clerk" ] &&
        [ -S "/run/user/$clerk_uid/bus" ]
}
if wait_until 240 seat_session; then
    pass "$clerk is logged in on tty1, the active session of seat0 (session $session)"
else
    failure "no session of $clerk became active at seat0"
fi

if [ -f /etc/systemd/user/OlvixService.service ] && [ -L /etc/systemd/user/graphical-session.target.wants/OlvixService.service ]; then
    pass "the package's installation wrote and enabled the user unit OlvixService.service"
else
    failure "the user unit is missing or not enabled: $(ls -l /etc/systemd/user /etc/systemd/user/*.wants 2>&1 | tr '\n' ' ')"
fi
rules=$(ls /usr/lib/udev/rules.d/*olvix* /etc/udev/rules.d/*olvix* 2>/dev/null | tr '\n' ' ')
note "udev rules: $rules"

# ---------------------------------------------------------------------------------------------------
# A graphical session that binds graphical-session.target.
service_active() { [ "$(user_ctl is-active OlvixService.service 2>/dev/null)" = active ]; }
service_inactive() { ! service_active; }
user_ctl start olvix-vm-session.target
if wait_until 120 service_active; then
    pass "the user manager started OlvixService with the graphical session (Type=notify: active once ready)"
else
    failure "OlvixService did not become active: $(user_ctl status OlvixService.service 2>&1 | tail -5 | tr '\n' ' ')"
fi

# ---------------------------------------------------------------------------------------------------
# A logger made by the kernel, its node for the clerk only.
plugged=no
if plug sim1 --seed 7 --save "$work/mem1.bin"; then
    plugged=yes
    pass "a logger is plugged through /dev/uhid: $node"
    if wait_until 30 clerk_has_acl; then
        pass "$node carries $clerk's ACL (the udev rule's uaccess tag, applied by logind)"
    else
        failure "$node has no ACL for $clerk: $(getfacl -p "$node" 2>&1 | tr '\n' ' ')"
    fi
    if runuser -u visitor -- bash -c "exec 3<>$node" 2>/dev/null; then
        failure "visitor, who is not at the seat, could open $node"
    else
        pass "visitor, who is not at the seat, cannot open $node"
    fi
else
    failure "the simulator did not plug a logger through /dev/uhid"
fi

if [ "$plugged" = no ]; then
    note "the checks that need a plugged logger are left out"
elif wait_until 180 olvix_count_is 1; then
    olvix_pid=$(olvix_pids)
    cgroup=$(cat "/proc/$olvix_pid/cgroup" 2>/dev/null)
    pass "OlvixService started Olvix in $clerk's session (process $olvix_pid)"
    if [[ "$cgroup" == */app-*.scope && "$cgroup" != *OlvixService* ]]; then
        pass "Olvix runs in a scope of its own, not in the service's cgroup: ${cgroup#0::}"
    else
        failure "Olvix runs in the service's cgroup: ${cgroup#0::}"
    fi
else
    failure "OlvixService did not start Olvix: $(journalctl -q -o cat _UID="$clerk_uid" 2>&1 | tail -8 | tr '\n' ' ')"
fi

# The download: Olvix saves the .bin in one step, so once it is there it is whole.
if [ "$plugged" = no ]; then
    :
elif wait_until 120 download_count_is 1; then
    first=$(downloads | head -1)
    unplug
    if cmp -s "$first" "$work/mem1.bin"; then
        pass "Olvix downloaded through the hidraw node; $first equals the logger's memory byte for byte"
    else
        failure "$first differs from the logger's memory ($(cmp "$first" "$work/mem1.bin" 2>&1))"
    fi
    if wait_until 30 test -s "$home/Nimbrel/reftable/current.txt"; then
        pass "the calibration table of the download is written (reftable/current.txt)"
    else
        failure "reftable/current.txt was not written"
    fi
else
    tell_what_happened sim1
    unplug
    failure "no download was saved in $data"
fi

# ---------------------------------------------------------------------------------------------------
# Unplugged, and another logger plugged: the same window downloads it. (The same memory again would
# give the same file name, which the download replaces.)
if [ -z "${first:-}" ]; then
    :
elif plug sim2 --seed 8 --save "$work/mem2.bin" && wait_until 120 download_count_is 2; then
    second=$(ls -1t "$data"/*.bin | head -1)
    unplug
    if cmp -s "$second" "$work/mem2.bin" && [ "$second" != "${first:-}" ]; then
        pass "another logger plugged: a second download ($second), equal to its memory"
    else
        failure "the second download $second is not the logger's memory or replaced the first"
    fi
    if olvix_count_is 1 && [ "$(olvix_pids)" = "${olvix_pid:-}" ]; then
        pass "one Olvix: the window that was open took the second logger"
    else
        failure "Olvix processes after the second plug: $(olvix_pids | tr '\n' ' ')"
    fi
else
    tell_what_happened sim2
    [ -n "${sim_pid:-}" ] && unplug
    failure "no second download after plugging another logger"
fi

# ---------------------------------------------------------------------------------------------------
# The reports, as the clerk.
if [ -n "${first:-}" ]; then
    if runuser -u "$clerk" -- /usr/bin/olvix-cli report "$first" --pdf "$home/report.pdf" --excel "$home/report.xls" \
        >"$work/report.out" 2>&1; then
        pdf_head=$(head -c 5 "$home/report.pdf")
        xls_head=$(head -c 2 "$home/report.xls")
        if [ "$pdf_head" = "%PDF-" ] && [ "$xls_head" = "PK" ]; then
            pass "olvix-cli report wrote the PDF ($(stat -c %s "$home/report.pdf") bytes) and the workbook ($(stat -c %s "$home/report.xls") bytes)"
        else
            failure "the reports are not a PDF and a workbook: '$pdf_head' '$xls_head'"
        fi
    else
        failure "olvix-cli report failed: $(tr '\n' ' ' <"$work/report.out")"
    fi
fi

# ---------------------------------------------------------------------------------------------------
# The reports verify: those made here, and those made on the build machine by the build (a report
# travels; the same version with the packaged fonts makes it again byte for byte anywhere).
host=/usr/local/lib/olvix-vm
checks=("$host/host.pdf" "$host/host.xls $host/host.bin")
[ -n "${first:-}" ] && checks+=("$home/report.pdf" "$home/report.xls $first")
for args in "${checks[@]}"; do
    # shellcheck disable=SC2086 # a report and its download, as two words
    if runuser -u "$clerk" -- /usr/bin/olvix-cli verify $args >"$work/verify.out" 2>&1; then
        pass "olvix-cli verify ${args%% *}: $(tail -1 "$work/verify.out")"
    else
        failure "olvix-cli verify $args: $(tr '\n' ' ' <"$work/verify.out")"
    fi
done

# ---------------------------------------------------------------------------------------------------
# The clerk's audit trail against the real journal, which witnessed every head of it; then the trail
# removed and started again, which the journal's heads find out.
root_dir=$(dirname "$data")
witnessed() { sed -n 's/^witness: system journal: \([0-9]*\) head(s) of this trail witnessed, \([0-9]*\) found.*/\1 \2/p' "$1"; }
runuser -u "$clerk" -- /usr/bin/olvix-cli audit verify "$root_dir" >"$work/audit.out" 2>&1
read -r heads found <<<"$(witnessed "$work/audit.out")"
if grep -q '^intact' "$work/audit.out" && [ "${heads:-0}" -gt 0 ] && [ "$heads" = "$found" ]; then
    pass "audit verify: intact, and the system journal witnessed $heads head(s), all in the chain"
else
    failure "audit verify of the clerk's trail: $(tr '\n' ' ' <"$work/audit.out")"
fi
if [ -n "${first:-}" ]; then
    runuser -u "$clerk" -- mv "$root_dir/audit" "$root_dir/audit.before"
    runuser -u "$clerk" -- /usr/bin/olvix-cli export "$first" --csv "$home/again.csv" >/dev/null 2>&1
    runuser -u "$clerk" -- /usr/bin/olvix-cli audit verify "$root_dir" --witness "$home/report.pdf" >"$work/audit2.out" 2>&1
    status=$?
    read -r heads found <<<"$(witnessed "$work/audit2.out")"
    if [ "$status" = 1 ] && [ "${heads:-0}" -gt 0 ] && [ "${found:-0}" -lt "$heads" ] &&
        grep -q "^witness: report $home/report.pdf: 1 head(s) of this trail witnessed, 0 found" "$work/audit2.out"; then
        pass "a trail started again is not intact: $found of the journal's $heads heads and none of the report's are in it"
    else
        failure "a trail started again: exit $status: $(tr '\n' ' ' <"$work/audit2.out")"
    fi
fi

# ---------------------------------------------------------------------------------------------------
# Stopping the service ends the copy it started; the journal holds what it reported.
user_ctl stop OlvixService.service
if [ -z "${olvix_pid:-}" ]; then
    note "no Olvix was started, so none can be ended"
elif wait_until 30 olvix_count_is 0; then
    pass "systemctl --user stop OlvixService ended the Olvix it started"
else
    failure "Olvix still runs after the service stopped: $(olvix_pids | tr '\n' ' ')"
fi
journalctl -q -o cat _SYSTEMD_USER_UNIT=OlvixService.service _UID="$clerk_uid" >"$work/journal" 2>&1
if grep -q '^OlvixService: ' "$work/journal"; then
    pass "the journal holds the service's status lines ($(grep -c '^OlvixService: ' "$work/journal"))"
    grep '^OlvixService: ' "$work/journal" | while read -r line; do note "$line"; done
else
    failure "no status line of the service in the journal: $(tail -5 "$work/journal" | tr '\n' ' ')"
fi

# ---------------------------------------------------------------------------------------------------
# A session that never reaches graphical-session.target: the desktop's autostart entry starts the
# service, handing it the display.
user_ctl stop olvix-vm-session.target
user_ctl unset-environment DISPLAY
wait_until 30 service_inactive
autostart=$(grep -l OlvixService /etc/xdg/autostart/*.desktop 2>/dev/null | head -1)
if [ -n "$autostart" ]; then
    exec_line=$(sed -n 's/^Exec=//p' "$autostart" | head -1)
    note "autostart entry $autostart: Exec=$exec_line"
    # The autostart entry is run the way a session without systemd runs it: in the session's
    # environment, as the clerk.
    env "${user_env[@]}" DISPLAY=:1 XDG_SESSION_TYPE=x11 runuser -u "$clerk" -- sh -c "exec $exec_line" \
        >"$work/autostart.out" 2>&1
    if wait_until 60 service_active && [ "$(user_ctl is-active graphical-session.target)" != active ]; then
        pass "without graphical-session.target, the autostart entry started OlvixService"
        if plug sim3 --seed 11 --save "$work/mem3.bin" && wait_until 120 download_count_is 3; then
            third=$(ls -1t "$data"/*.bin | head -1)
            unplug
            if cmp -s "$third" "$work/mem3.bin"; then
                pass "in that session a plugged logger started Olvix, which downloaded it ($third)"
            else
                failure "the download in that session differs from the logger's memory"
            fi
        else
            tell_what_happened sim3
            [ -n "${sim_pid:-}" ] && unplug
            failure "in that session no download was saved"
        fi
        user_ctl stop OlvixService.service
    else
        failure "the autostart entry did not start OlvixService: $(tr '\n' ' ' <"$work/autostart.out")"
    fi
else
    failure "no autostart entry in /etc/xdg/autostart starts OlvixService"
fi

echo "vm-check: done $passed passed, $failed failed"
