#!/usr/bin/env bash
# check_man_page.sh PROGRAM PAGE.scd
# Fails unless the options PROGRAM --help lists and the options the man page
# documents in its OPTIONS section are the same: an option added to one and
# not the other is named.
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
[ $status -eq 0 ] && echo "$(basename "$page"): the same" $(echo "$from_help" | wc -l) "options as --help"
exit $status
