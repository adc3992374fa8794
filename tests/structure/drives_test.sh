#!/usr/bin/env bash
# Drives are objects: below the control, every drive command takes a drive object and no
# function of mmc/, info/, writer/ or burn/ takes a drive-letter string or an identifier; the
# shared transport is named only by the facade that turns letters into drive objects (transport/,
# the drive manager in drives/, the control).
# usage: drives_test.sh SOURCE_DIR
set -uo pipefail
root=${1:?usage: drives_test.sh SOURCE_DIR}
failed=0
for layer in mmc info writer burn; do
  if grep -rnE 'std::string& *(sDrvID|DrvID|DriveID|strDrive|strDrvID|sDrive|drive)\b' "$root/$layer"; then
    echo "above: $layer/ takes a drive as a string"
    failed=1
  fi
done
for layer in common mmc info iso writer burn cli com aspi sim sim_bridge; do
  if grep -rn 'sharedCDROM' "$root/$layer"; then
    echo "above: $layer/ reaches the shared transport"
    failed=1
  fi
done
[ "$failed" -eq 0 ] && echo "below the control every command goes to a drive object"
exit "$failed"
