#!/bin/sh
# @NAME@: a self-extracting installer. This header is followed by xz's decompressor (xzdec,
# which needs nothing but the C library) and the installer bundle @BUNDLE@ as an xz-compressed
# tar archive, a third smaller than gzip would make it. Run, the file unpacks the bundle into a
# private folder of
# $XDG_RUNTIME_DIR (else $TMPDIR, else /tmp), becomes the installer in it with exactly the
# arguments and the environment it was given (so the installer's exit status and its answer to
# Ctrl-C are the file's own), and a helper process removes the folder as soon as nothing runs
# from it any more (the installer, and the report upload tool it leaves running at its end).
# It needs sh, the core utilities, tar and grep, which every system has.
#
# Its own variables start with pi_run_, so that no variable of the caller's changes.

pi_run_payload_line=@PAYLOAD_LINE@
pi_run_decompressor_bytes=@DECOMPRESSOR_BYTES@
pi_run_payload_sha256=@PAYLOAD_SHA256@

pi_run_fail() {
    echo "@NAME@: $1" >&2
    exit 1
}

pi_run_folder=
for pi_run_base in "${XDG_RUNTIME_DIR:-}" "${TMPDIR:-}" /tmp; do
    if [ -n "$pi_run_base" ] && [ -d "$pi_run_base" ] && [ -w "$pi_run_base" ] &&
        pi_run_folder=$(mktemp -d "$pi_run_base/@NAME@.XXXXXXXX" 2>/dev/null); then
        break
    fi
    pi_run_folder=
done
[ -n "$pi_run_folder" ] || pi_run_fail "no folder to unpack into (XDG_RUNTIME_DIR, TMPDIR and /tmp cannot be written)"

pi_run_sum=$(tail -n "+$pi_run_payload_line" "$0" | sha256sum) || pi_run_sum=
if [ "${pi_run_sum%% *}" != "$pi_run_payload_sha256" ]; then
    rm -rf "$pi_run_folder"
    pi_run_fail "the file is damaged or incomplete; download it again"
fi
pi_run_decompressor=$pi_run_folder/.xzdec
# (tail's complaint that head stopped reading early is no news.)
if ! { tail -n "+$pi_run_payload_line" "$0" 2>/dev/null | head -c "$pi_run_decompressor_bytes" > "$pi_run_decompressor" &&
    chmod 700 "$pi_run_decompressor" &&
    tail -n "+$pi_run_payload_line" "$0" | tail -c "+$((pi_run_decompressor_bytes + 1))" | "$pi_run_decompressor" |
    tar -xf - -C "$pi_run_folder"; }; then
    rm -rf "$pi_run_folder"
    pi_run_fail "cannot unpack into $pi_run_folder"
fi
rm -f "$pi_run_decompressor"

# The helper: once this process (the installer, after exec) has ended, it waits until no
# process runs a program from the folder, then removes it. Ctrl-C, a hang-up and SIGTERM are
# the installer's to answer; the helper stays to clean up after it.
(
    trap '' HUP INT TERM
    while kill -0 $$ 2>/dev/null; do
        sleep 0.2
    done
    while ls -l /proc/[0-9]*/exe 2>/dev/null | grep -qF -- "-> $pi_run_folder/"; do
        sleep 0.2
    done
    rm -rf "$pi_run_folder"
) </dev/null >/dev/null 2>&1 &

exec "$pi_run_folder/@BUNDLE@/Contents/MacOS/@EXECUTABLE@" "$@"
