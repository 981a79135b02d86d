#!/bin/bash
# Checks that the notes cover the code: every room folder (a folder under the
# source folders that holds .cpp or .h files) has a README.md, every README.md
# is linked from the map (docs/ARCHITECTURE.md), every README.md the map
# links exists, every note is under 400 lines, and every relative link in
# the notes leads somewhere.
# Run from anywhere: scripts/check-notes.sh [source root].
# Prints each fault and exits 1 when there is one.
set -u
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root" || exit 2
map=docs/ARCHITECTURE.md
[ -f "$map" ] || { echo "check-notes: no $map under $root"; exit 2; }
status=0
source_folders="platform core ui shell editor dialogs output algorithms tessivar app"

while IFS= read -r dir; do
    if [ ! -f "$dir/README.md" ]; then
        echo "check-notes: $dir/ holds source files but no README.md"
        status=1
    fi
done < <(find $source_folders \( -name '*.cpp' -o -name '*.h' \) -printf '%h\n' 2>/dev/null | sort -u)

linked=$(grep -o '](\.\./[^)#]*README\.md' "$map" | sed 's|^](\.\./||' | sort -u)
while IFS= read -r readme; do
    readme=${readme#./}
    if ! grep -qxF "$readme" <<<"$linked"; then
        echo "check-notes: $readme is not linked from $map"
        status=1
    fi
done < <(find . -name README.md -not -path './build*' -not -path './.git/*' | sort)

while IFS= read -r readme; do
    if [ -n "$readme" ] && [ ! -f "$readme" ]; then
        echo "check-notes: $map links $readme, which does not exist"
        status=1
    fi
done <<<"$linked"

# Every note stays short: a note of 400 lines or more fails, named with its length.
cap=400
while IFS= read -r md; do
    lines=$(wc -l <"$md")
    if [ "$lines" -ge "$cap" ]; then
        echo "check-notes: ${md#./} has $lines lines, the cap is under $cap"
        status=1
    fi
done < <(find . -name '*.md' -not -path './build*' -not -path './.git/*' | sort)

# Every relative link in the notes leads to a file or folder that exists.
while IFS= read -r md; do
    dir=$(dirname "$md")
    while IFS= read -r link; do
        target=${link%%#*}
        case "$target" in ''|http:*|https:*|mailto:*) continue ;; esac
        if [ ! -e "$dir/$target" ]; then
            echo "check-notes: $md links $target, which does not exist"
            status=1
        fi
    done < <(grep -o '](\([^)[:space:]]*\))' "$md" | sed 's/^](//; s/)$//')
done < <(find . -name '*.md' -not -path './build*' -not -path './.git/*' | sort)

[ $status -eq 0 ] && echo "check-notes: every room has its notes, the map links them all, every note is under 400 lines, every link leads somewhere"
exit $status
