#!/usr/bin/env bash
# The README's line that undoes `light -i --backup`, run in bash exactly as
# it is written there, on a folder of lit projects and their backups.
# Usage: check_readme_undo.sh README
set -u
line=$(grep -o 'To undo, move the backups back: `[^`]*`' "$1" | sed 's/^[^`]*`//; s/`$//')
[[ -n $line ]] || { echo "no undo line in $1"; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && mkdir levels
for name in castle town; do
    echo "lit $name" >"levels/$name.prj"
    echo "old $name" >"levels/$name.prj~"
done

bash -c "$line" || { echo "'$line' failed"; exit 1; }
failures=0
for name in castle town; do
    if [[ $(cat "levels/$name.prj") != "old $name" || -e "levels/$name.prj~" ]]; then
        echo "'$line' did not put back levels/$name.prj"
        failures=$((failures + 1))
    fi
done
[[ $failures -eq 0 ]] && echo "README undo line: the backups are back"
exit $((failures > 0))
