#!/usr/bin/env bash
# Renders the man page as man(1) would and fails on any groff warning or a missing section.
# Usage: check_manpage.sh PAGE [OPTION...]   (the options that OPTIONS must describe; quorvel's by default)
set -u
page=$1
shift
options=("$@")
[ ${#options[@]} -eq 0 ] && options=(-v -s -r)
if ! command -v groff >/dev/null 2>&1; then
    echo "FAIL: groff is not installed"
    exit 1
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
GROFF_NO_SGR=1 groff -man -Tutf8 -ww "$page" >"$tmp/out" 2>"$tmp/err"
status=$?
failed=0
if [ "$status" -ne 0 ]; then
    echo "FAIL: groff exited with status $status"
    failed=1
fi
if [ -s "$tmp/err" ]; then
    echo "FAIL: groff printed warnings:"
    cat "$tmp/err"
    failed=1
fi
# Plain text: drop the overstrikes that mark bold and underlined characters.
sed 's/.\x08//g' "$tmp/out" >"$tmp/text"
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    if ! grep -q "^$section\$" "$tmp/text"; then
        echo "FAIL: no section $section"
        failed=1
    fi
done
# Every option of the usage line is described under OPTIONS (groff may render hyphens as
# other dashes).
for option in "${options[@]}"; do
    if ! sed -n '/^OPTIONS$/,/^EXIT STATUS$/p' "$tmp/text" | sed 's/[‐−]/-/g' | grep -Eq -- "^ +$option( |$)"; then
        echo "FAIL: option $option is not described under OPTIONS"
        failed=1
    fi
done
if [ "$failed" -eq 0 ]; then
    echo "1 passed, 0 failed"
else
    echo "0 passed, 1 failed"
fi
exit "$failed"
