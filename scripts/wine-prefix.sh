# Sourced by the Wine tests and scripts/wine-run.sh: a Wine prefix whose drive D: is a CD-ROM drive standing on the
# device /dev/sr0, which the SG_IO shim answers from a simulated recorder.
#   wine_prefix DIR        makes the prefix once (wineboot, about 20 s), its parent folders too;
#                          later calls reuse it. Wine's own output goes to DIR.log (WINE_LOG)
#   wine_start SHIM DISC [SHIM32]
#                          starts the prefix's server, kept until wine_stop, with the shim preloaded,
#                          so that the server (which opens the drive) and the programs (which send
#                          the commands) both see the recorder holding DISC; SHIM32, the shim built
#                          for 32-bit Linux, serves the 32-bit processes in which Wine runs 32-bit
#                          programs (and its own 32-bit launcher); without it, the one of SHIM's
#                          build tree (linux-i386/sim/ beside sim/) when there is one
#   wine_stop              ends the prefix's server and waits for it
#   windows_path PATH      the Z:\ path under which Wine's programs see a Linux path

# Wine's own messages only when asked for (WINEDEBUG=+loaddll, ...)
export WINEDEBUG=${WINEDEBUG:--all}
# No browser or .NET runtime to install into a prefix for console programs.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Wine reads the Linux command line and file names in the locale's character set: UTF-8, so
# that a name in any script reaches the programs whole (under C or POSIX it would not).
export LC_ALL=C.UTF-8

# What a prefix is made for, kept in its marker file: a prefix of another form (one made before
# Wine could run 32-bit programs here, whose system has no 32-bit half, or one of an earlier
# form of this script) is made again. Debian's wine32 brings the 32-bit loader.
wine_prefix_form() {
  if [ -e /usr/lib/wine/wine ]; then echo "velmora prefix 2, 64- and 32-bit"; else echo "velmora prefix 2, 64-bit"; fi
}

wine_prefix() {
  export WINEPREFIX=$1
  local marker=$WINEPREFIX/.velmora-ready form
  form=$(wine_prefix_form)
  export WINE_LOG=$WINEPREFIX.log
  if [ ! -f "$marker" ] || [ "$(cat "$marker")" != "$form" ]; then
    rm -rf "$WINEPREFIX"
    mkdir -p "$(dirname "$WINEPREFIX")"
    if ! wine wineboot -i >"$WINE_LOG" 2>&1 || ! wineserver -w >>"$WINE_LOG" 2>&1 || [ ! -d "$WINEPREFIX/dosdevices" ]; then
      echo "could not make the Wine prefix $WINEPREFIX: wineboot failed (its output is in $WINE_LOG)" >&2
      return 1
    fi
    # GetLogicalDriveStrings lists D: only with a folder behind d:, GetDriveTypeA says
    # CD-ROM only with the Drives key, which the drive manager reads in the 64-bit view
    # of the registry for programs of both kinds (wine's reg is the 32-bit one when Wine
    # runs 32-bit programs, hence /reg:64); \\.\D: opens the device behind d::.
    mkdir -p "$WINEPREFIX/cdrom"
    if ! wine reg add 'HKLM\Software\Wine\Drives' /v d: /d cdrom /f /reg:64 >>"$WINE_LOG" 2>&1; then
      echo "could not mark D: as a CD-ROM drive in the Wine prefix $WINEPREFIX (Wine's output is in $WINE_LOG)" >&2
      return 1
    fi
    wineserver -w
    echo "$form" >"$marker"
  fi
  ln -sfn "$WINEPREFIX/cdrom" "$WINEPREFIX/dosdevices/d:"
  ln -sfn /dev/sr0 "$WINEPREFIX/dosdevices/d::"
}

wine_start() {
  wineserver -k 2>/dev/null || true
  wineserver -w
  local preload=$1 shim32=${3:-}
  [ -n "$shim32" ] || shim32=$(dirname "$1")/../linux-i386/sim/libvelmora_sgio_shim.so
  if [ -f "$shim32" ]; then
    # ld.so reads $LIB as Debian's folder of each kind of process (lib/x86_64-linux-gnu,
    # lib/i386-linux-gnu), so every process loads the shim of its own kind.
    local shims=$WINEPREFIX/shims
    mkdir -p "$shims/lib/x86_64-linux-gnu" "$shims/lib/i386-linux-gnu"
    ln -sfn "$(realpath "$1")" "$shims/lib/x86_64-linux-gnu/libvelmora_sgio_shim.so"
    ln -sfn "$(realpath "$shim32")" "$shims/lib/i386-linux-gnu/libvelmora_sgio_shim.so"
    preload="$shims/\$LIB/libvelmora_sgio_shim.so"
  fi
  export LD_PRELOAD=$preload VELMORA_SIM_DISC=$2 VELMORA_SIM_DEVICE=/dev/sr0
  # One server for every program up to wine_stop: a server left alone for 3 s ends its
  # system processes, and a program that arrives meanwhile may find no mount manager, so
  # GetDriveTypeA calls D: a fixed disk. The mount manager is running once net start returns.
  wineserver -p
  wine net start MountMgr >>"${WINE_LOG:-/dev/null}" 2>&1 || true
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
