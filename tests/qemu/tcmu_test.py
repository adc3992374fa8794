#!/usr/bin/env python3
"""Burns through a real kernel: one guest boot with four simulated recorders behind the
guest kernel's SCSI target (the tcmu controller), so that every command goes through Linux's
own sr and sg drivers. velmora burns and verifies a disc and appends a second session;
cdrskin, wodim (through /dev/sg) and xorriso each burn a fresh disc; the guest kernel mounts
every disc right after its burn and the files are compared there. The kernel's view of the
drives (its names, its open rules) is checked against velmora's, and each disc's state as
`velmora sim show` prints it in the guest is checked here.

Usage: tcmu_test.py --velmora PATH --handler PATH --work DIR
"""
import argparse
import json
import os
import re
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guest  # noqa: E402

ARGS = None
DISCS = 4
PEERS = ["cdrskin", "wodim", "xorriso"]
FIRST = ["track01.mp3", "notes.txt"]


def mounted(n, folder, names):
    """Mounts disc n read-only, compares `names` with their sources in `folder`, lists the disc."""
    compare = " && ".join(f"cmp /mnt/{n}/{name} {folder}/{name}" for name in names)
    return (f"mkdir -p /mnt/{n} && mount -t iso9660 -o ro /dev/sr{n} /mnt/{n} && {compare} && ls /mnt/{n}; "
            f"rc=$?; umount /mnt/{n} 2>/dev/null; exit $rc")


# What runs in the guest, in order; the checks find each answer by its name.
STEPS = [
    ("files", "mkdir -p /tmp/in /tmp/more && dd if=/dev/urandom of=/tmp/in/track01.mp3 bs=1k count=600 2>/dev/null"
              " && echo 'liner notes' > /tmp/in/notes.txt"
              " && dd if=/dev/urandom of=/tmp/more/second.wma bs=1k count=300 2>/dev/null"
              " && mkdir -p /tmp/all && cp /tmp/in/* /tmp/more/* /tmp/all/"
              " && velmora image --quiet -o /tmp/peer.iso /tmp/in/track01.mp3 /tmp/in/notes.txt"),
    ("kernel-names", "for i in 0 1 2 3; do d=/sys/block/sr$i/device;"
                     " echo \"$(cat $d/vendor)|$(cat $d/model)|$(cat $d/rev)\"; done"),
    ("kernel-kind", "dmesg | grep -E 'sr[0-9]+\\]'"),
    ("drives", "velmora drives --json"),
    ("info-generic", "velmora info --json /dev/sg1"),
    # The cdrom driver refuses a plain read-write open even of a writable drive; velmora's
    # non-blocking open gets through.
    ("plain-open", "exec 3<>/dev/sr0"),
    ("info", "velmora info --json /dev/sr0"),
    ("velmora", "velmora burn -d /dev/sr0 --verify /tmp/in/track01.mp3 /tmp/in/notes.txt"),
    ("velmora-mount", "velmora load /dev/sr0 && " + mounted(0, "/tmp/in", FIRST)),
    ("second-session", "velmora burn -d /dev/sr0 --no-eject /tmp/more/second.wma"),
    # The second session keeps the first one's files in view: the kernel mounts the last session.
    ("second-mount", mounted(0, "/tmp/all", FIRST + ["second.wma"])),
    ("cdrskin", "cdrskin -v dev=/dev/sr1 -tao /tmp/peer.iso"),
    ("cdrskin-mount", mounted(1, "/tmp/in", FIRST)),
    ("wodim", "wodim -v dev=/dev/sg2 -tao -data /tmp/peer.iso"),
    ("wodim-mount", mounted(2, "/tmp/in", FIRST)),
    ("xorriso", "xorriso -outdev /dev/sr3 -map /tmp/in / -commit"),
    ("xorriso-mount", mounted(3, "/tmp/in", FIRST)),
    ("show", "for i in 0 1 2 3; do echo \"@disc$i\"; velmora sim show /tmp/discs/disc$i; done"),
    ("handler-logs", "for i in 0 1 2 3; do sed \"s/^/disc$i: /\" /tmp/discs/disc$i.log; done"),
]

BOOT = None
A = {}


def setUpModule():
    global BOOT
    os.makedirs(ARGS.work, exist_ok=True)
    shutil.rmtree(os.path.join(ARGS.work, "boots"), ignore_errors=True)   # the last run's guest
    missing = [p for p in PEERS if not shutil.which(p)]
    if missing:
        raise unittest.SkipTest(f"not installed: {', '.join(missing)}")
    g = guest.Guest(ARGS.velmora, ARGS.work, command_limit=40, programs=PEERS, handler=ARGS.handler)
    BOOT = g.boot(guest.TCMU, "", [c for _, c in STEPS], limit=55, discs=DISCS)
    A.update({name: r for (name, _), r in zip(STEPS, BOOT.results)})
    print(f"tcmu guest, {DISCS} recorders, {BOOT.accel}: {BOOT.seconds:.1f} s", file=sys.stderr)


def said(result):
    return f"'{result.command}' (exit {result.rc}):\n{result.stdout}{result.stderr}"


def parsed(result):
    try:
        return json.loads(result.stdout)
    except ValueError:
        raise AssertionError(f"no JSON from {said(result)}")


def shown():
    """Each disc's `velmora sim show` fields, by disc number."""
    discs, current = {}, None
    for line in A["show"].stdout.splitlines():
        if line.startswith("@disc"):
            current = discs.setdefault(int(line[5:]), {})
        elif current is not None and ":" in line:
            key, _, value = line.partition(":")
            current[key.strip()] = value.strip()
    return discs


class KernelView(unittest.TestCase):
    def test_the_guest_set_up_its_files(self):
        self.assertEqual(0, A["files"].rc, said(A["files"]))

    def test_drives_are_named_as_the_kernel_names_them(self):
        self.assertEqual(0, A["drives"].rc, said(A["drives"]))
        listed = parsed(A["drives"])
        self.assertEqual([(chr(ord("D") + n), f"/dev/sr{n}") for n in range(DISCS)],
                         [(d["letter"], d["device"]) for d in listed])
        kernel = [tuple(part.strip() for part in line.split("|")) for line in A["kernel-names"].stdout.splitlines()]
        self.assertEqual(kernel, [(d["vendor"], d["product"], d["revision"]) for d in listed])
        for d in listed:
            self.assertTrue(d["writesCDR"], d)
            self.assertNotIn("problem", d)

    def test_the_kernel_takes_each_for_an_mmc_recorder(self):
        # sr reads the capabilities page with MODE SENSE(6); a drive refusing it is a "scsi-1 drive".
        lines = A["kernel-kind"].stdout.splitlines()
        for n in range(DISCS):
            line = next((x for x in lines if f"[sr{n}]" in x), "")
            self.assertIn("scsi3-mmc drive", line, A["kernel-kind"].stdout)
            self.assertIn("writer", line)

    def test_a_generic_node_is_the_drive_it_belongs_to(self):
        self.assertEqual(0, A["info-generic"].rc, said(A["info-generic"]))
        drive = parsed(A["info-generic"])["drive"]
        self.assertEqual(("E", "/dev/sr1"), (drive["letter"], drive["device"]))

    def test_the_kernel_refuses_a_plain_open_and_velmora_opens_non_blocking(self):
        self.assertNotEqual(0, A["plain-open"].rc)
        self.assertIn("Read-only file system", A["plain-open"].stderr)
        self.assertEqual(0, A["info"].rc, said(A["info"]))
        info = parsed(A["info"])
        self.assertEqual("CD-R", info["disc"]["kind"], info["disc"])
        self.assertEqual("blank", info["disc"]["state"])


class BurnsThroughTheKernel(unittest.TestCase):
    def test_each_burn_succeeds_and_the_kernel_mounts_its_disc_with_the_files(self):
        for burn in ["velmora", "second-session"] + PEERS:
            mount = "second-mount" if burn == "second-session" else burn + "-mount"
            with self.subTest(burn=burn):
                self.assertEqual(0, A[burn].rc, said(A[burn]))
                self.assertEqual(0, A[mount].rc, said(A[mount]))

    def test_velmora_verified_its_burn(self):
        self.assertIn("verified", A["velmora"].stdout + A["velmora"].stderr, said(A["velmora"]))

    def test_the_discs_hold_what_each_burn_left(self):
        discs = shown()
        self.assertEqual(set(range(DISCS)), set(discs), A["show"].stdout)
        self.assertEqual("appendable", discs[0]["state"], discs[0])
        self.assertTrue(discs[0]["sessions"].startswith("2 closed"), discs[0])
        # cdrskin and wodim close the disc unless told -multi; xorriso leaves it appendable.
        for n, state in ((1, "finalized"), (2, "finalized"), (3, "appendable")):
            with self.subTest(disc=n):
                self.assertEqual(state, discs[n]["state"], discs[n])
                self.assertTrue(discs[n]["sessions"].startswith("1 closed"), discs[n])

    def test_no_command_went_unserved(self):
        # The handler logs each command it could not pass on (an unknown one carrying data) and
        # each buffer shorter than its CDB asks; any of them would have lost data quietly.
        log = A["handler-logs"].stdout
        self.assertNotIn("the kernel's buffer holds", log)
        self.assertNotIn("short transfer", log)
        self.assertIsNone(re.search(r"completion not signalled|read failed", log), log)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--velmora", required=True)
    parser.add_argument("--handler", required=True)
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
