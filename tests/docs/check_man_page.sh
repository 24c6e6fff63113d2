#!/usr/bin/env bash
# check_man_page.sh PROGRAM PAGE.scd
# Fails unless the options PROGRAM --help lists and the options the man page
# documents in its OPTIONS section are the same: an option added to one and
# not the other is named. Also fails when the page, as scdoc turns it into
# roff, loses an example's line-continuation backslash (a pasted example
# would run its first line only) or shows scdoc markup as text (COM_n_).
set -euo pipefail
program=$1
page=$2

# Option words ("-p", "--port") of the lines on standard input.
words() { grep -oE '(^|[ ,|])--?[A-Za-z][-A-Za-z0-9]*' | tr -d ' ,|' | sort -u; }

help=$("$program" --help) || { echo "$program --help failed" >&2; exit 1; }
# In --help: the lines that start (indented) with an option, up to the gap
# before their description.
from_help=$(printf '%s\n' "$help" | sed -n 's/^ \{1,\}\(-.*\)$/\1/p' | sed 's/ \{2,\}.*//' | words)
# In the page: the item lines of OPTIONS ("*-p*, *--port* _PORT_").
from_page=$(sed -n '/^# OPTIONS/,/^# /p' "$page" | grep -E '^\*-' | tr -d '*_' | words)

[ -n "$from_help" ] || { echo "no options found in $program --help" >&2; exit 1; }
[ -n "$from_page" ] || { echo "no OPTIONS items found in $page" >&2; exit 1; }
missing=$(comm -23 <(echo "$from_help") <(echo "$from_page"))
extra=$(comm -13 <(echo "$from_help") <(echo "$from_page"))
status=0
if [ -n "$missing" ]; then
    echo "$(basename "$page"): options of $(basename "$program") --help that the page does not document:" $missing >&2
    status=1
fi
if [ -n "$extra" ]; then
    echo "$(basename "$page"): options the page documents that $(basename "$program") --help does not list:" $extra >&2
    status=1
fi

roff=$(scdoc <"$page") || { echo "scdoc refused $page" >&2; exit 1; }
# Example lines ending in a backslash, as the reader should see them: in
# scdoc a backslash is written twice, in roff too.
continued=$(awk '/^```/ { lit = !lit; next } lit && /\\\\$/' "$page")
shown=$(printf '%s\n' "$roff" | grep -cE '\\\\$' || true)
if [ "$(printf '%s' "$continued" | grep -c '' || true)" -ne "$shown" ]; then
    echo "$(basename "$page"): example lines ending in a backslash: $(printf '%s' "$continued" | grep -c '' || true) in the page, $shown in roff (write it as \\\\)" >&2
    status=1
fi
lone=$(awk '/^```/ { lit = !lit; next } lit && /[^\\]\\$/' "$page")
if [ -n "$lone" ]; then
    echo "$(basename "$page"): an example line ends in a single backslash, which scdoc drops:" >&2
    printf '%s\n' "$lone" >&2
    status=1
fi
# Markup scdoc did not take: _word_ or *word* left in the text once roff's
# font changes are gone.
stray=$(printf '%s\n' "$roff" | grep -v '^\.' | sed 's/\\f[BIRP]/ /g' |
    grep -E '(^|[^A-Za-z0-9_])_[A-Za-z0-9]+_([^A-Za-z0-9_]|$)|\*[A-Za-z][^ *]*\*' || true)
if [ -n "$stray" ]; then
    echo "$(basename "$page"): scdoc markup shown as text:" >&2
    printf '%s\n' "$stray" >&2
    status=1
fi
[ $status -eq 0 ] && echo "$(basename "$page"): the same" $(echo "$from_help" | wc -l) "options as --help"
exit $status
