#!/usr/bin/env bash
# check_completion.sh COMPLETION_FILE BIN_DIR
# Runs the bash completion of zendrik-cli on typed command lines and checks
# what it offers; BIN_DIR holds the zendrik-cli it asks for options and
# device names.
set -uo pipefail
# shellcheck source=/dev/null
source "$1"
PATH=$2:$PATH
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir sub
touch a.hex B.HEX notes.txt image.bin

failures=0
# expect 'TYPED LINE' 'OFFERED ...': the line is split at blanks as bash
# splits it (at "=" too); a trailing blank starts a new, empty word.
expect()
{
    local line=$1 want=$2
    local -a words
    read -r -a words <<<"${line//=/ = }"
    [[ $line == *" " ]] && words+=("")
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMPREPLY=()
    _zendrik_cli
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | paste -sd' ' -)
    want=$(printf '%s\n' $want | sed '/^$/d' | sort | paste -sd' ' -)
    if [[ $got != "$want" ]]; then
        echo "FAIL '$line': offered '$got', expected '$want'"
        failures=$((failures + 1))
    fi
}

expect 'zendrik-cli ' 'program verify read erase secure checksum id reset firmware devices ports'
expect 'zendrik-cli pro' 'program'
expect 'zendrik-cli -p COM3 -d CY8C29466 --verify ch' 'checksum'
expect 'zendrik-cli --ver' '--verbose --verify --version'
expect 'zendrik-cli -P' '-P'
expect 'zendrik-cli -d cy8c2946' 'CY8C29466'
expect 'zendrik-cli --device=CY8C2744' 'CY8C27443'
expect 'zendrik-cli -P f' 'factory field file full'
expect 'zendrik-cli -p COM' 'COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8'
expect 'zendrik-cli --port=COM' 'COM1 COM2 COM3 COM4 COM5 COM6 COM7 COM8'
expect 'zendrik-cli program ' 'a.hex B.HEX notes.txt sub'
expect 'zendrik-cli --port COM1 verify a' 'a.hex'
expect 'zendrik-cli program a.hex ' ''
expect 'zendrik-cli read -o i' 'image.bin'
expect 'zendrik-cli erase ' ''
expect 'zendrik-cli secure ' ''
expect 'zendrik-cli -P full secure ' ''
expect 'zendrik-cli -P file secure a' 'a.hex'
expect 'zendrik-cli --protection=4 secure a' 'a.hex'

# Every option of --help is offered, with those it is the start of.
options=$(zendrik-cli --help | sed -n 's/^ \{1,\}\(-.*\)$/\1/p' | sed 's/ \{2,\}.*//' |
    grep -oE '(^|[ ,])--?[A-Za-z][-A-Za-z0-9]*' | tr -d ' ,')
for option in $options; do
    expect "zendrik-cli $option" "$(printf '%s\n' $options | grep -E -- "^$option" | paste -sd" " -)"
done
expect 'zendrik-cli -p a' 'auto all'
expect 'zendrik-cli --serial-format l' 'le32 le16'
expect 'zendrik-cli --report a' 'a.hex'
expect 'zendrik-cli --report r.jsonl --serial 0x100 --serial-file n.txt --serial-format be16 program a' 'a.hex'
expect 'zendrik-cli --loop --count ' ''
expect 'zendrik-cli --tag ' ''
expect 'zendrik-cli --json --tag lot=' ''
expect 'zendrik-cli --json --tag lot=A' ''
expect 'zendrik-cli --count 3 --tag lot=A17 --loop program a' 'a.hex'

[ $failures -eq 0 ] && echo "completion: all lines offered what they should"
exit $((failures > 0))
