#!/usr/bin/env bash
# check_udev_rule.sh RULE DEBIAN_RULES README
# Fails unless the udev rule RULE (debian/zendrik-cli.udev) uses only the
# keys and operators it is meant to, jumps only to its own labels, is
# installed (the priority in DEBIAN_RULES) under a name udev reads before
# systemd's 73-seat-late.rules, which turns the uaccess tag into access,
# sets the latency timer to 1 on FTDI adapters only and on each of them,
# gives every listed adapter both the uaccess tag and ModemManager's ignore
# flag, and lists the same vendor:product IDs as README.md's section
# "USB serial adapters".
set -euo pipefail
rule=$1
rules=$2
readme=$3
status=0
problem() { echo "$(basename "$rule"): $*" >&2; status=1; }

# One key a line: "KEY OP VALUE" for every key of every rule line.
keys=$(grep -vE '^[[:space:]]*(#|$)' "$rule" |
    awk '{ n = split($0, part, /, /); for (i = 1; i <= n; i++) print NR "\t" part[i] }')
while IFS=$'\t' read -r line key; do
    case $key in
    'ACTION=="'*'"' | 'ACTION!="'*'"' | 'SUBSYSTEM=="'*'"' | 'DRIVER=="ftdi_sio"') ;;
    'ATTRS{idVendor}=="'[0-9a-f][0-9a-f][0-9a-f][0-9a-f]'"') ;;
    'ATTRS{idProduct}=="'[0-9a-f][0-9a-f][0-9a-f][0-9a-f]'"') ;;
    'TAG+="uaccess"' | 'ENV{ID_MM_DEVICE_IGNORE}="1"' | 'ATTR{latency_timer}="1"') ;;
    'GOTO="zendrik_'*'"' | 'LABEL="zendrik_'*'"') ;;
    *) problem "rule line $line: unknown key or operator: $key" ;;
    esac
done <<<"$keys"

labels=$(sed -n 's/.*LABEL="\([^"]*\)".*/\1/p' "$rule" | sort)
gotos=$(sed -n 's/.*GOTO="\([^"]*\)".*/\1/p' "$rule" | sort -u)
missing=$(comm -13 <(echo "$labels" | sort -u) <(echo "$gotos"))
[ -z "$missing" ] || problem "GOTO without its LABEL:" $missing
[ -z "$(echo "$labels" | uniq -d)" ] || problem "LABEL given twice:" $(echo "$labels" | uniq -d)

priority=$(sed -n 's/.*dh_installudev.*--priority=\([0-9]*\).*/\1/p' "$rules")
[ -n "$priority" ] || problem "no dh_installudev --priority in $rules"
name="$priority-zendrik-cli.rules"
[[ "$name" < "73-seat-late.rules" ]] || problem "installed as $name, not before 73-seat-late.rules"

# vendor:product of the lines that carry KEY.
ids() { grep -F "$1" "$rule" | sed -n 's/.*ATTRS{idVendor}=="\([0-9a-f]*\)", ATTRS{idProduct}=="\([0-9a-f]*\)".*/\1:\2/p' | sort; }
access=$(ids 'TAG+="uaccess"')
ignored=$(ids 'ENV{ID_MM_DEVICE_IGNORE}="1"')
latency=$(ids 'ATTR{latency_timer}')
[ -n "$access" ] || problem "no adapter with the uaccess tag"
[ "$(grep -c 'uaccess' "$rule")" -gt 0 ] && [ "$(grep -E -c '^[^#]*TAG\+="uaccess"' "$rule")" -eq "$(echo "$access" | wc -l)" ] ||
    problem "a uaccess line without its vendor and product ID"
[ -z "$(echo "$access" | uniq -d)" ] || problem "IDs listed twice:" $(echo "$access" | uniq -d)
[ "$access" == "$ignored" ] || problem "the adapters with uaccess and those ModemManager ignores differ"
[ "$(grep -E -c '^[^#]*latency_timer' "$rule")" -eq "$(echo "$latency" | grep -c . || true)" ] ||
    problem "a latency line without its vendor and product ID"
[ "$latency" == "$(echo "$access" | grep '^0403:' || true)" ] ||
    problem "the latency timer is set on other adapters than the FTDI ones:" $latency
# The latency lines sit behind the jump taken for the FTDI driver's
# usb-serial devices only.
jump=$(grep -E '^[^#]*SUBSYSTEM=="usb-serial".*GOTO=' "$rule" || true)
[[ $jump == *'DRIVER=="ftdi_sio"'* ]] || problem "the latency lines are not limited to the ftdi_sio driver: $jump"

# README: the IDs in "USB serial adapters", up to the next section of its level.
listed=$(awk '/^## / { on = ($0 == "## USB serial adapters") } on' "$readme" |
    grep -oE '`[0-9a-f]{4}:[0-9a-f]{4}`' | tr -d '`' | sort -u || true)
if [ "$access" != "$listed" ]; then
    problem "the IDs differ from README.md's list (\"USB serial adapters\"):
    only in the rule: $(comm -23 <(echo "$access") <(echo "$listed") | tr '\n' ' ')
    only in README.md: $(comm -13 <(echo "$access") <(echo "$listed") | tr '\n' ' ')"
fi
[ $status -eq 0 ] && echo "$(basename "$rule"): $(echo "$access" | wc -l) adapters, $(echo "$latency" | wc -l) FTDI with the timer, installed as $name"
exit $status
