#!/usr/bin/env bash
# What a host gets: the ASPI provider carries nothing of the simulated recorder, and an
# installed tree gives a C host what it compiles and links against through pkg-config.
# usage: shipped_test.sh BUILD_DIR ASPI_PROVIDER C_HOST_SOURCE CC [CFLAG...]
set -euo pipefail
build=$1 provider=$2 host_source=$3 cc=$4
shift 4
work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-shipped-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The provider's own entry points and nothing of the simulator (its drive model, its JSON library).
symbols=$(nm -D --defined-only "$provider" | c++filt)
if grep -E 'velmora::sim|sim_bridge|nlohmann' <<<"$symbols"; then
  echo "the ASPI provider exports the simulator's symbols above"
  exit 1
fi
for entry in GetASPI32SupportInfo SendASPI32Command; do
  grep -qw "$entry" <<<"$symbols" || { echo "the ASPI provider does not export $entry"; exit 1; }
done

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in bin/velmora include/velmora/velmora.h; do
  [ -e "$work/prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
libdir=$(dirname "$(find "$work/prefix" -name velmora.pc)")/..
ls "$libdir"/libvelmora.so.* "$libdir"/libwnaspi32.so "$libdir"/velmora/libvelmora_sgio_shim.so >/dev/null

export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
"$cc" "$@" -std=c99 -o "$work/host" "$host_source" $(pkg-config --cflags --libs velmora)
LD_LIBRARY_PATH=$libdir "$work/host" "$work"
echo "the installed library runs a C host built with pkg-config"
