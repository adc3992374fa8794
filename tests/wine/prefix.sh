# Sourced by the Wine tests: a Wine prefix whose drive D: is a CD-ROM drive standing on the
# device /dev/sr0, which the SG_IO shim answers from a simulated recorder.
#   wine_prefix DIR        makes the prefix once (wineboot, 5-15 s); later calls reuse it
#   wine_start SHIM DISC   the next Wine program starts the prefix's server with the shim preloaded,
#                          so that the server (which opens the drive) and the programs (which send
#                          the commands) both see the recorder holding DISC
#   wine_stop              ends the prefix's server and waits for it
#   windows_path PATH      the Z:\ path under which Wine's programs see a Linux path

export WINEDEBUG=-all
# No browser or .NET runtime to install into a prefix for console programs.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

wine_prefix() {
  export WINEPREFIX=$1
  if [ ! -f "$WINEPREFIX/.velmora-ready" ]; then
    rm -rf "$WINEPREFIX"
    wine wineboot -i >/dev/null 2>&1
    wineserver -w
    # GetLogicalDriveStrings lists D: only with a folder behind d:, GetDriveTypeA says
    # CD-ROM only with the Drives key; \\.\D: opens the device behind d::.
    mkdir -p "$WINEPREFIX/cdrom"
    wine reg add 'HKLM\Software\Wine\Drives' /v d: /d cdrom /f >/dev/null 2>&1
    wineserver -w
    touch "$WINEPREFIX/.velmora-ready"
  fi
  ln -sfn "$WINEPREFIX/cdrom" "$WINEPREFIX/dosdevices/d:"
  ln -sfn /dev/sr0 "$WINEPREFIX/dosdevices/d::"
}

wine_start() {
  wineserver -k 2>/dev/null || true
  wineserver -w
  export LD_PRELOAD=$1 VELMORA_SIM_DISC=$2 VELMORA_SIM_DEVICE=/dev/sr0
}

wine_stop() {
  wineserver -k 2>/dev/null || true
  wineserver -w
  unset LD_PRELOAD VELMORA_SIM_DISC VELMORA_SIM_DEVICE
}

windows_path() {
  local p
  p=$(realpath -m "$1")
  printf 'Z:%s' "${p//\//\\}"
}
