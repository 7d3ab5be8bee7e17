#!/usr/bin/env bash
# The programs are built hardened, as Debian hardens programs that parse data from the network,
# and as lintian's hardening tags check it: position-independent (hardening-no-pie), relocations
# read-only (hardening-no-relro) and all bound at start-up (hardening-no-bindnow), fortified C
# library calls (hardening-no-fortify-functions: a call of a function that has a fortified form,
# and no fortified call at all), and a stack protector.
#
# Usage: check_hardening.sh PROGRAM...
set -euo pipefail
# The functions glibc fortifies, from lintian's own list where there is one.
listed=/usr/share/lintian/data/binaries/hardened-functions
if [ -r "$listed" ]; then
    fortifiable="$(grep -v '^#' "$listed" | grep -v '^$')"
else
    fortifiable="$(printf '%s\n' fgets fprintf fread getcwd memcpy poll pread printf read readlink realpath \
        recv recvfrom snprintf sprintf stpcpy strcat strcpy strncat strncpy vfprintf vsnprintf vsprintf)"
fi
status=0
for program in "$@"; do
    failed=0
    fail() {
        echo "hardening: $program: $*"
        failed=1
        status=1
    }
    dynamic="$(readelf -dW "$program")"
    imports="$(nm -D --undefined-only "$program" | awk '{ sub(/@.*/, "", $2); print $2 }' | sort -u)"
    readelf -hW "$program" | grep -q 'Type: *DYN' && grep -q 'FLAGS_1.*PIE' <<<"$dynamic" ||
        fail "not a position-independent executable (PIE)"
    readelf -lW "$program" | grep -q 'GNU_RELRO' || fail "no read-only relocations (-z relro)"
    grep -Eq '\(BIND_NOW\)|\(FLAGS_1\).*[: ]NOW( |$)|\(FLAGS\).*BIND_NOW' <<<"$dynamic" ||
        fail "relocations not bound at start-up (-z now)"
    grep -qx '__stack_chk_fail' <<<"$imports" || fail "no stack protector (-fstack-protector-strong)"
    fortified="$(sed -n 's/^__\(.*\)_chk$/\1/p' <<<"$imports" | grep -Fx -f <(echo "$fortifiable") || true)"
    plain="$(grep -Fx -f <(echo "$fortifiable") <<<"$imports" || true)"
    if [ -n "$plain" ] && [ -z "$fortified" ]; then
        fail "calls $(echo $plain) and nothing fortified (-D_FORTIFY_SOURCE=2)"
    fi
    if [ "$failed" -eq 0 ]; then
        echo "hardening: $program: PIE, relro, now, stack protector, fortified: $(echo ${fortified:-nothing})"
    fi
done
exit "$status"
