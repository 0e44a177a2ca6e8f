#!/usr/bin/env bash
# check_layers: lists every include in src/ that runs from a lower layer to a higher one, and
# fails when there is any (or when a folder of src/ has no place in the order).
#
# The layers of the runtime, lowest first, are the rows of the table in docs/layers.md (the one
# place the order is written): a module may include its own folder's headers and those of any
# layer below its own, never one above.
#
#   tools/check_layers.sh [SRC_DIR [LAYERS_MD]]   (defaults: src/ and docs/layers.md beside
#                                                 this script's folder)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
src=${1:-"$root/src"}
doc=${2:-"$root/docs/layers.md"}

# Rows such as "| 3 | `base/` | ..." give the folders in order.
mapfile -t LAYERS < <(sed -nE 's/^\| *[0-9]+ *\| *`([a-z0-9_]+)\/` *\|.*/\1/p' "$doc")
if ((${#LAYERS[@]} == 0)); then
  echo "$doc: no layer table found"
  exit 1
fi

declare -A rank
for i in "${!LAYERS[@]}"; do rank[${LAYERS[i]}]=$i; done

status=0
for dir in "$src"/*/; do
  name=$(basename "$dir")
  if [[ -z ${rank[$name]+set} ]]; then
    echo "src/$name: a folder with no place in the layer order (docs/layers.md)"
    status=1
  fi
done

while IFS= read -r hit; do
  # hit: PATH:LINE:#include "FOLDER/FILE"
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  target=${rest#*\"}
  target=${target%\"*}
  from=${file#"$src"/}
  from=${from%%/*}
  to=${target%%/*}
  [[ $target == */* ]] || continue          # a header of the same folder, named alone
  [[ -n ${rank[$from]+set} && -n ${rank[$to]+set} ]] || continue
  if ((rank[$to] > rank[$from])); then
    echo "src/${file#"$src"/}:$line: $from includes $target, a higher layer ($to)"
    status=1
  fi
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$src" --include='*.h' \
           --include='*.cpp' --include='*.inc' | sort)

if ((status == 0)); then
  echo "layers: every include in src/ runs down (${#LAYERS[@]} layers)"
fi
exit "$status"
