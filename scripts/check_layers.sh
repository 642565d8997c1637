#!/usr/bin/env bash
# Checks that every #include "<room>/…" in src/ points at a room the
# including room may use, so that dependencies run one way only:
#   api -> documents, ai, mail, backup -> database -> models, with bridge, secrets,
#   shell, requisites and util beside them and util at the bottom.
# A sub-room is a room of its own: the print engine knows no printed form,
# and the document readers and prompts know nothing of the AI service.
set -euo pipefail
cd "$(dirname "$0")/.."

# room: the rooms (besides itself) it may include. Longest match wins.
declare -A may=(
  [util]=""
  [models]="util"
  [shell]="util"
  [requisites]="util"
  [secrets]="shell util"
  [bridge]="models shell util"
  [database]="models util"
  [documents/print]="util"
  [documents]="documents/print models util"
  [ai/prompts]="util"
  [ai/extract]="shell util"
  [ai]="ai/extract ai/prompts models shell util"
  [mail]="database models shell util secrets"
  [backup]="database models shell util secrets"
  [api]="backup ai ai/extract ai/prompts documents documents/print mail database models bridge secrets shell requisites util"
)

room_of() {  # the longest room name that the path starts with
  local path=$1 best=""
  for r in "${!may[@]}"; do
    case "$path/" in "$r"/*) [ ${#r} -gt ${#best} ] && best=$r ;; esac
  done
  echo "$best"
}

bad=0
while IFS= read -r line; do
  file=${line%%:*}
  target=$(sed -E 's/.*#include "([^"]+)".*/\1/' <<<"$line")
  from=$(room_of "${file#src/}")
  [ -n "$from" ] || continue  # main.cpp stands above every room
  to=$(room_of "$target")
  [ -n "$to" ] || continue    # not one of ours
  [ "$to" = "$from" ] && continue
  ok=0
  for allowed in ${may[$from]}; do [ "$allowed" = "$to" ] && ok=1; done
  if [ $ok = 0 ]; then
    echo "$file: $from не может включать $target ($to)"
    bad=1
  fi
done < <(grep -rn --include='*.cpp' --include='*.h' --include='*.inc' -E '^#include "[a-z_]+/' src)
if [ $bad = 1 ]; then
  echo "Зависимости модулей идут не в одну сторону (правила — scripts/check_layers.sh)"
  exit 1
fi
echo "Зависимости модулей: все включения в src/ идут вниз"
