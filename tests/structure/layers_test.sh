#!/usr/bin/env bash
# Every #include of the component's folders names a folder of its own layer or of one below:
# cli, com -> control (cli: iso, sim, sim_bridge for their commands) -> burn -> writer -> iso, info -> drives
# -> mmc -> transport -> common; the simulated recorder (sim) knows only common.
# usage: layers_test.sh SOURCE_DIR
set -uo pipefail
root=${1:?usage: layers_test.sh SOURCE_DIR}
declare -A allowed=(
  [common]="common"
  [transport]="transport common"
  [mmc]="mmc transport common"
  [drives]="drives mmc transport common"
  [info]="info drives mmc transport common"
  [iso]="iso common"
  [writer]="writer iso info drives mmc transport common"
  [burn]="burn writer iso info drives mmc transport common"
  [control]="control velmora burn writer iso info drives mmc transport common"
  [cli]="cli control iso sim sim_bridge common"
  [sim]="sim common"
  [sim_bridge]="sim_bridge control sim drives transport common"
  [aspi]="aspi transport common"
  [com]="com control common"
)
failed=0
for layer in "${!allowed[@]}"; do
  while IFS= read -r line; do
    folder=$(sed -E 's/.*#include "([a-z_]+)\/.*/\1/' <<<"${line#*:*:}")
    if [[ " ${allowed[$layer]} " != *" $folder "* ]]; then
      echo "layer $layer includes $folder: $line"
      failed=1
    fi
  done < <(grep -rnE '^#include "[a-z_]+/' "$root/$layer")
done
[ "$failed" -eq 0 ] && echo "every include points to its own layer or one below"
exit "$failed"
