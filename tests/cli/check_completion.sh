#!/usr/bin/env bash
# The bash completion of vesmarel-cli, run as bash runs it on Tab, in a
# scratch folder of files: commands, each command's options, .prj files.
# Usage: check_completion.sh COMPLETION_FILE
set -u
source /usr/share/bash-completion/bash_completion
source "$1"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && touch a.prj b.PRJ notes.txt room.svg page.html && mkdir levels

failures=0
# expect "WORDS ON THE LINE" "SORTED CANDIDATES"
expect() {
    read -r -a COMP_WORDS <<<"$1"
    [[ $1 == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$1
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _vesmarel_cli vesmarel-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' ')
    if [[ $got != "$2" ]]; then
        echo "'$1': expected '$2', got '$got'"
        failures=$((failures + 1))
    fi
}

expect "vesmarel-cli " "check diff help light list render report"
expect "vesmarel-cli l" "light list"
expect "vesmarel-cli -" "--help --version -V -h"
expect "vesmarel-cli help " "check diff light list render report"
expect "vesmarel-cli light a.prj --d" "--dry-run"
expect "vesmarel-cli light --b" "--backup --backup="
expect "vesmarel-cli light a.prj -i --s" "--suffix="
expect "vesmarel-cli light a.prj -i --backup=" "existing never nil none numbered off simple t"
expect "vesmarel-cli light a.prj -i --backup=nu" "numbered"
expect "vesmarel-cli light -i --backup " "a.prj b.PRJ levels"
expect "vesmarel-cli check --" "--help --json --quiet"
expect "vesmarel-cli render a.prj --r" "--room"
expect "vesmarel-cli light " "a.prj b.PRJ levels"
expect "vesmarel-cli diff a.prj " "a.prj b.PRJ levels"
expect "vesmarel-cli light a.prj -o " "a.prj b.PRJ levels"
expect "vesmarel-cli render a.prj -o " "levels room.svg"
expect "vesmarel-cli light a.prj --rooms " ""
expect "vesmarel-cli report a.prj --u" "--update-outside"
expect "vesmarel-cli report a.prj -o " "levels page.html"
expect "vesmarel-cli light a.prj -o b.prj --report " "levels page.html"
expect "vesmarel-cli r" "render report"

[[ $failures -eq 0 ]] && echo "bash completion: all cases pass"
exit $((failures > 0))
