"""A small Linux guest under QEMU with one emulated CD drive, for running velmora
against the kernel's own sr driver and QEMU's MMC drive; or, on the "tcmu" controller,
with simulated recorders behind the kernel's SCSI target (a LIO userspace backstore per
disc, served by velmora-tcmu-handler, exported through the loopback fabric), so that
writable drives sit behind the real sr and sg drivers.

The guest is made of Debian's packages: the kernel of linux-image-amd64 (booted
uncompressed through its PVH entry, which software emulation starts in seconds),
an initramfs built here from busybox-static, the modules the drive needs, and a
velmora with the libraries it links. Its init runs a list of commands and writes
each one's output and exit status to the second serial port, which the host reads.
"""
import dataclasses
import glob
import lzma
import os
import re
import shutil
import stat
import subprocess
import tempfile
import time

KERNEL_PACKAGE = "linux-image-amd64"
BUSYBOX = "/bin/busybox"
QEMU = "qemu-system-x86_64"

# Emulated controllers: the QEMU devices that attach the drive and the modules that
# drive them (dependencies are added from modules.dep).
CONTROLLERS = {
    "ide": (["-device", "ide-cd,drive=cd,bus=ide.1,unit=0"], ["ata_piix"]),
    "ahci": (["-device", "ich9-ahci,id=ahci", "-device", "ide-cd,drive=cd,bus=ahci.0"], ["ahci"]),
    "virtio": (["-device", "virtio-scsi-pci,id=scsi", "-device", "scsi-cd,drive=cd,bus=scsi.0"],
               ["virtio_pci", "virtio_scsi"]),
    # No QEMU device: the drives are LUNs of the guest's own loopback SCSI target.
    "tcmu": ([], ["configfs", "target_core_user", "tcm_loop", "isofs"]),
}
TCMU = "tcmu"
CD_MODULES = ["cdrom", "sr_mod", "sg"]

MARK = "@@velmora-guest@@"
BOOT_LIMIT_KVM = 8.0   # seconds until the guest's init reports; past it, KVM is taken as broken


class GuestError(Exception):
    pass


def kernel_version():
    """Version of the kernel linux-image-amd64 depends on, else the newest one in /boot."""
    try:
        depends = subprocess.run(["dpkg-query", "-W", "-f=${Depends}", KERNEL_PACKAGE],
                                 capture_output=True, text=True, check=True).stdout
        m = re.search(r"linux-image-(\S+)", depends)
        if m and os.path.exists(f"/boot/vmlinuz-{m.group(1)}"):
            return m.group(1)
    except (OSError, subprocess.CalledProcessError):
        pass
    found = sorted(glob.glob("/boot/vmlinuz-*-amd64"))
    if not found:
        raise GuestError(f"no kernel in /boot: install {KERNEL_PACKAGE} (scripts/setup.sh does)")
    return found[-1][len("/boot/vmlinuz-"):]


def extract_vmlinux(vmlinuz, out):
    """The uncompressed ELF kernel inside a bzImage (Debian compresses it with xz)."""
    with open(vmlinuz, "rb") as f:
        data = f.read()
    at = data.find(b"\xfd7zXZ\x00")
    while at >= 0:
        try:
            elf = lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(data[at:])
            if elf.startswith(b"\x7fELF"):
                tmp = out + ".part"
                with open(tmp, "wb") as f:
                    f.write(elf)
                os.replace(tmp, out)
                return out
        except lzma.LZMAError:
            pass
        at = data.find(b"\xfd7zXZ\x00", at + 1)
    raise GuestError(f"{vmlinuz}: no xz-compressed ELF kernel inside")


def module_paths(version, names):
    """The .ko files of `names` and of what they need, each after its dependencies."""
    root = f"/lib/modules/{version}"
    deps, by_name = {}, {}
    with open(f"{root}/modules.dep") as f:
        for line in f:
            path, _, needs = line.partition(":")
            deps[path] = needs.split()
            by_name[os.path.basename(path).split(".ko")[0].replace("-", "_")] = path
    order = []

    def add(path):
        if path in order:
            return
        for need in deps.get(path, []):
            add(need)
        order.append(path)

    for name in names:
        if name not in by_name:
            raise GuestError(f"module {name} is not in {root} (built into the kernel?)")
        add(by_name[name])
    return [f"{root}/{p}" for p in order]


def shared_libraries(program):
    """Paths of the libraries `program` loads, the dynamic loader included."""
    out = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    if "not a dynamic executable" in out:
        return []
    return sorted({m for m in re.findall(r"(/\S+)", out) if os.path.exists(m)})


class Cpio:
    """An initramfs archive (newc format, as the kernel unpacks it)."""

    def __init__(self):
        self.parts, self.ino, self.dirs = [], 1, set()

    def _entry(self, name, mode, data=b"", rdev=(0, 0)):
        self.ino += 1
        name_b = name.encode() + b"\0"
        header = "070701" + "".join(f"{v:08x}" for v in (
            self.ino, mode, 0, 0, 1, 0, len(data), 0, 0, rdev[0], rdev[1], len(name_b), 0))
        blob = header.encode() + name_b
        blob += b"\0" * (-len(blob) % 4) + data
        blob += b"\0" * (-len(blob) % 4)
        self.parts.append(blob)

    def directory(self, name):
        name = name.strip("/")
        if not name or name in self.dirs:
            return
        self.directory(os.path.dirname(name))
        self.dirs.add(name)
        self._entry(name, stat.S_IFDIR | 0o755)

    def file(self, name, data, mode=0o755):
        name = name.strip("/")
        self.directory(os.path.dirname(name))
        self._entry(name, stat.S_IFREG | mode, data)

    def copy(self, source, name=None):
        with open(source, "rb") as f:
            self.file(name or source, f.read(), os.stat(source).st_mode & 0o777)

    def node(self, name, kind, major, minor):
        self.directory(os.path.dirname(name.strip("/")))
        self._entry(name.strip("/"), kind | 0o600, rdev=(major, minor))

    def write(self, path):
        self._entry("TRAILER!!!", 0)
        with open(path, "wb") as f:
            f.write(b"".join(self.parts))


INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
exec 3>/dev/ttyS1
stty -F /dev/ttyS1 raw -echo 2>/dev/null
echo "MARK booted" >&3
for m in $(cat /modules.list); do insmod "/modules/$m" || echo "MARK insmod-failed $m" >&3; done
export HOME=/tmp TMPDIR=/tmp PATH=/bin:/velmora
wait_for() {
  n=0
  while [ ! -b "$1" ] && [ $n -lt 200 ]; do usleep 50000; n=$((n+1)); done
  [ -b "$1" ]
}
SETUP
wait_for /dev/sr0 || echo "MARK no-sr0" >&3
i=0
while read -r line; do
  i=$((i+1))
  start=$(cut -d' ' -f1 /proc/uptime)
  timeout -s KILL COMMAND_LIMIT sh -c "$line" >/tmp/out 2>/tmp/err </dev/null
  rc=$?
  end=$(cut -d' ' -f1 /proc/uptime)
  echo "MARK begin $i" >&3
  cat /tmp/out >&3
  echo "MARK stderr $i" >&3
  cat /tmp/err >&3
  echo "MARK end $i $rc $start $end" >&3
done </commands.list
echo "MARK done" >&3
sleep 1
poweroff -f
"""

# The tcmu guest's drives: disc I is a blank CD-R /tmp/discs/discI made by `velmora sim new`, a
# backstore served by its own handler (log in /tmp/discs/discI.log), and LUN I of one loopback
# target, so /dev/srI and /dev/sgI. The command time-out outlasts the longest close.
TCMU_SETUP = r"""
mount -t configfs none /sys/kernel/config || echo "MARK setup-failed configfs" >&3
T=/sys/kernel/config/target
L=$T/loopback/naa.50014050e1000001/tpgt_1
mkdir -p /tmp/discs $L/lun && echo naa.50014050e1000002 > $L/nexus || echo "MARK setup-failed loopback" >&3
i=0
while [ $i -lt DISCS ]; do
  d=/tmp/discs/disc$i
  b=$T/core/user_1/disc$i
  velmora sim new $d >/dev/null || echo "MARK setup-failed sim-new-$i" >&3
  mkdir -p $b
  echo "dev_config=velmora/disc$i,dev_size=DEV_SIZE,hw_block_size=2048" > $b/control
  echo 600 > $b/attrib/cmd_time_out
  echo 1 > $b/attrib/tmr_notification 2>/dev/null
  echo 1 > $b/enable || echo "MARK setup-failed enable-$i" >&3
  u=$(grep -l "/disc$i/velmora/disc$i\$" /sys/class/uio/uio*/name | cut -d/ -f5)
  [ -n "$u" ] || echo "MARK setup-failed uio-$i" >&3
  velmora-tcmu-handler TRACE $d /dev/$u 2>$d.log &
  mkdir $L/lun/lun_$i && ln -s $b $L/lun/lun_$i/disc$i || echo "MARK setup-failed lun-$i" >&3
  wait_for /dev/sr$i || echo "MARK setup-failed sr$i" >&3
  i=$((i+1))
done
"""
TCMU_DEV_SIZE = 360000 * 2048   # an 80-minute CD-R's blocks


@dataclasses.dataclass
class Result:
    command: str
    stdout: str
    stderr: str
    rc: int
    seconds: float


@dataclasses.dataclass
class Boot:
    controller: str
    medium: str          # the image in the drive, or "" for an empty drive
    accel: str           # "kvm" or "tcg"
    results: list
    seconds: float       # from start of QEMU to the last result
    console: str         # the guest's console (kernel messages)


def read_text(path):
    with open(path, errors="replace") as f:
        return f.read()


def kvm_usable():
    try:
        fd = os.open("/dev/kvm", os.O_RDWR)
        os.close(fd)
        return True
    except OSError:
        return False


class Guest:
    """Builds the guest once and boots it with a drive and a list of commands."""

    def __init__(self, velmora, workdir, command_limit=60, programs=(), handler=None, trace=False):
        if not shutil.which(QEMU):
            raise GuestError(f"{QEMU} not found: install qemu-system-x86 (scripts/setup.sh does)")
        if not os.path.exists(BUSYBOX) or shared_libraries(BUSYBOX):
            raise GuestError(f"{BUSYBOX} is not a static busybox: install busybox-static (scripts/setup.sh does)")
        self.workdir = workdir
        self.boots = os.path.join(workdir, "boots")   # one folder per boot: its initramfs and logs
        os.makedirs(workdir, exist_ok=True)
        self.version = kernel_version()
        self.kernel = os.path.join(workdir, f"vmlinux-{self.version}")
        if not os.path.exists(self.kernel):
            extract_vmlinux(f"/boot/vmlinuz-{self.version}", self.kernel)
        self.velmora = velmora
        self.handler = handler   # velmora-tcmu-handler, for the tcmu controller
        self.trace = trace       # the handler logs every command
        # Further host programs to carry into the guest (on its PATH), with their libraries.
        self.programs = [shutil.which(p) or p for p in programs]
        self.command_limit = command_limit
        self.accel = "kvm" if kvm_usable() and os.environ.get("VELMORA_QEMU_ACCEL", "kvm") == "kvm" else "tcg"

    def initramfs(self, controller, commands, path, discs=1):
        archive = Cpio()
        archive.copy(BUSYBOX, "bin/busybox")
        for d in ("proc", "sys", "dev", "tmp", "velmora"):
            archive.directory(d)
        archive.node("dev/console", stat.S_IFCHR, 5, 1)
        modules = module_paths(self.version, CD_MODULES + CONTROLLERS[controller][1])
        # sr_mod before the controllers: the drive gets its sr device as soon as it is found.
        names = []
        for m in modules:
            archive.copy(m, "modules/" + os.path.basename(m))
            names.append(os.path.basename(m))
        archive.file("modules.list", ("\n".join(names) + "\n").encode(), 0o644)
        archive.copy(self.velmora, "velmora/velmora")
        programs = list(self.programs)
        setup = ""
        if controller == TCMU:
            if not self.handler or not os.access(self.handler, os.X_OK):
                raise GuestError(f"the tcmu controller needs velmora-tcmu-handler (build it), not {self.handler!r}")
            programs.append(self.handler)
            setup = TCMU_SETUP.replace("DISCS", str(discs)).replace("DEV_SIZE", str(TCMU_DEV_SIZE)) \
                .replace("TRACE", "--trace" if self.trace else "")
        libraries = set()
        for program in [self.velmora] + programs:
            libraries.update(shared_libraries(program))
        for program in programs:
            archive.copy(program, "velmora/" + os.path.basename(program))
        for lib in sorted(libraries):
            archive.copy(lib, lib)
        archive.file("commands.list", ("\n".join(commands) + "\n").encode(), 0o644)
        init = INIT.replace("SETUP", setup).replace("MARK", MARK).replace("COMMAND_LIMIT", str(self.command_limit))
        archive.file("init", init.encode())
        archive.write(path)

    def qemu_command(self, controller, medium, initrd, console, results, accel):
        drive = "if=none,id=cd,media=cdrom"
        if medium:
            drive += f",file={medium},format=raw,readonly=on"
        drives = ["-drive", drive] if CONTROLLERS[controller][0] else []
        # Every guest unpacks the same initramfs (velmora and the peer programs); the tcmu
        # guest keeps its discs in memory besides.
        memory = "768"
        cmd = [QEMU, "-nodefaults", "-no-user-config", "-machine", "pc", "-m", memory, "-smp", "1",
               "-display", "none", "-no-reboot",
               "-kernel", self.kernel, "-initrd", initrd,
               "-append", "console=ttyS0 quiet panic=-1 rdinit=/init",
               "-serial", f"file:{console}", "-serial", f"file:{results}",
               ] + drives + CONTROLLERS[controller][0]
        cmd += ["-accel", "kvm", "-cpu", "host"] if accel == "kvm" else ["-accel", "tcg"]
        return cmd

    def boot(self, controller, medium, commands, limit=90.0, discs=1):
        """Boots with the drive on `controller` holding `medium` ("" for none) and runs `commands`;
        the tcmu controller has `discs` simulated recorders instead, each with a blank CD-R."""
        os.makedirs(self.boots, exist_ok=True)
        folder = tempfile.mkdtemp(prefix=f"{controller}-", dir=self.boots)
        initrd = os.path.join(folder, "initrd.cpio")
        self.initramfs(controller, commands, initrd, discs)
        accel = self.accel
        while True:
            outcome = self._run(controller, medium, commands, initrd, folder, accel, limit)
            if outcome is not None:
                return outcome
            # The guest never came up under KVM: software emulation from here on.
            self.accel = accel = "tcg"

    def _run(self, controller, medium, commands, initrd, folder, accel, limit):
        console = os.path.join(folder, f"console-{accel}.log")
        results = os.path.join(folder, f"results-{accel}.log")
        messages = os.path.join(folder, f"qemu-{accel}.log")
        for f in (console, results):
            open(f, "w").close()
        started = time.monotonic()
        with open(messages, "w") as out:
            proc = subprocess.Popen(self.qemu_command(controller, medium, initrd, console, results, accel),
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        text, booted = "", False
        try:
            while True:
                text = read_text(results)
                booted = booted or f"{MARK} booted" in text
                elapsed = time.monotonic() - started
                if f"{MARK} done" in text:
                    break
                if proc.poll() is not None:
                    if accel == "kvm" and not booted:
                        return None
                    raise GuestError(f"QEMU ended ({proc.returncode}) before the guest finished on {controller}: "
                                     f"{read_text(messages)[-2000:]}\nconsole:\n{self._tail(console)}"
                                     f"\nresults so far:\n{text[-2000:]}")
                if accel == "kvm" and not booted and elapsed > BOOT_LIMIT_KVM:
                    return None
                if elapsed > limit:
                    raise GuestError(f"the guest on {controller} did not finish within {limit:.0f} s\n"
                                     f"console:\n{self._tail(console)}\nresults so far:\n{text[-3000:]}")
                time.sleep(0.05)
        finally:
            if proc.poll() is None:
                proc.kill()
            proc.wait()
        seconds = time.monotonic() - started
        return Boot(controller, medium, accel, parse_results(text, commands), seconds, read_text(console))

    @staticmethod
    def _tail(path, n=3000):
        return read_text(path)[-n:]


def parse_results(text, commands):
    text = text.replace("\r\n", "\n")
    problems = re.findall(rf"^{re.escape(MARK)} (insmod-failed \S+|no-sr0|setup-failed .*)$", text, re.M)
    if problems:
        raise GuestError("guest setup failed: " + ", ".join(problems))
    results = []
    pattern = re.compile(rf"^{re.escape(MARK)} begin (\d+)\n(.*?)^{re.escape(MARK)} stderr \1\n(.*?)"
                         rf"^{re.escape(MARK)} end \1 (\d+) (\S+) (\S+)$", re.M | re.S)
    for m in pattern.finditer(text):
        i = int(m.group(1))
        results.append(Result(commands[i - 1], m.group(2), m.group(3), int(m.group(4)),
                              float(m.group(6)) - float(m.group(5))))
    if len(results) != len(commands):
        raise GuestError(f"the guest reported {len(results)} of {len(commands)} commands:\n{text[-3000:]}")
    return results

