#!/usr/bin/env bash
# The dynamic symbols a shared library defines are exactly the functions that
# its module-definition file names (the Windows build checks the same of the DLL).
# Usage: check-exports.sh LIBRARY DEF_FILE
set -euo pipefail
library=$1 def=$2
expected=$(sed -n '/^EXPORTS/,$p' "$def" | tail -n +2 | sed 's/;.*//' | awk 'NF {print $1}' | sort)
exported=$(nm -D --defined-only "$library" | awk '$2 == "T" {print $3}' | sort)
if [[ "$expected" != "$exported" ]]; then
    echo "$(basename "$library") does not export what $(basename "$def") names (< expected, > exported):"
    diff <(echo "$expected") <(echo "$exported") || true
    exit 1
fi
echo "$(basename "$library") exports the $(echo "$expected" | wc -l) functions of $(basename "$def")"
