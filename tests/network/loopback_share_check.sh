#!/bin/bash
# Maps a share of a loopback smbd through GIO with the program's own share
# code, in a private D-Bus session. Not part of ./run tests: it needs samba,
# smbclient, gvfs-backends and gvfs-fuse. Without them it says what is
# missing and ends successfully.
#
#     tests/network/loopback_share_check.sh BUILD_DIR
set -u
build="${1:-build}"
missing=()
for tool in smbd smbpasswd gio dbus-run-session; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
[ -x /usr/libexec/gvfsd-smb ] || missing+=("gvfsd-smb")
[ -x /usr/libexec/gvfsd-fuse ] || missing+=("gvfsd-fuse")
if [ ${#missing[@]} -gt 0 ]; then
    echo "Loopback share check skipped: missing ${missing[*]} (packages samba gvfs-backends gvfs-fuse dbus)."
    exit 0
fi
tests="$build/tests/framework_tests"
if [ ! -x "$tests" ]; then
    echo "No $tests: build the target framework_tests first." >&2
    exit 2
fi

work=$(mktemp -d /tmp/share-check-XXXXXX)
smbd_pid=""
cleanup() {
    [ -n "$smbd_pid" ] && kill "$smbd_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work"/{share,private,lock,state,cache,pid,runtime}
chmod 700 "$work/runtime"
echo "served over SMB" >"$work/share/marker.txt"
port=4445
user=$(id -un)
password="loop-$(od -An -N6 -tx1 /dev/urandom | tr -d ' \n')"
cat >"$work/smb.conf" <<CONF
[global]
    smb ports = $port
    interfaces = lo
    bind interfaces only = yes
    private dir = $work/private
    lock directory = $work/lock
    state directory = $work/state
    cache directory = $work/cache
    pid directory = $work/pid
    passdb backend = tdbsam:$work/private/passdb.tdb
    log file = $work/smbd.log
    disable spoolss = yes
    load printers = no
[check]
    path = $work/share
    read only = yes
    valid users = $user
CONF
printf '%s\n%s\n' "$password" "$password" | smbpasswd -c "$work/smb.conf" -s -a "$user" >/dev/null || exit 1
smbd --foreground --no-process-group -s "$work/smb.conf" </dev/null >"$work/smbd.out" 2>&1 &
smbd_pid=$!
sleep 2
XDG_RUNTIME_DIR="$work/runtime" TOOLKIT_LOOPBACK_SHARE="//127.0.0.1:$port/check" TOOLKIT_LOOPBACK_USER="$user" \
    TOOLKIT_LOOPBACK_PASSWORD="$password" \
    dbus-run-session -- "$tests" --gtest_filter='LoopbackShare.*'
