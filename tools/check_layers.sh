#!/usr/bin/env bash
# check_layers: lists every include in src/ that runs from a lower layer to a higher one, and
# fails when there is any (or when a folder of src/ has no place in the order).
#
# The layers of the runtime, lowest first. A module may include its own folder's headers and
# those of any layer below its own, never one above: the platform and the error signals at the
# bottom, the driver at the top. docs/layers.md says what each layer holds.
#
#   tools/check_layers.sh [SRC_DIR]      (default: the src/ beside this script's folder)
set -euo pipefail

LAYERS=(
  console    # the terminal, files and the system: the os_ interface and its back ends
  errors     # numbered error signals and the message table
  base       # checked little-endian byte helpers
  cache      # the object cache and its swap file
  regex      # the pattern compiler and matcher
  charmap    # character maps
  output     # the formatter
  objects    # object records, values and lists, the undo log
  vocab      # the word and object store: vocabulary, parser context, timed-event tables
  files      # the game file reader, saved games, external functions
  vm         # the interpreter
  parser     # the parser proper: tokens, noun phrases, resolution, messages
  exec       # sentences, command execution, pronouns, timed events
  builtins   # the built-in functions
  shell      # the driver, the play loop, the command reader, the program entry
)

src=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src"}

declare -A rank
for i in "${!LAYERS[@]}"; do rank[${LAYERS[i]}]=$i; done

status=0
for dir in "$src"/*/; do
  name=$(basename "$dir")
  if [[ -z ${rank[$name]+set} ]]; then
    echo "src/$name: a folder with no place in the layer order (tools/check_layers.sh)"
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
