#!/usr/bin/env python3
"""velmora's pass-through against a real Linux kernel's sr driver and QEMU's own MMC
drive: one guest boot per way of attaching the drive (IDE, AHCI, virtio-scsi), once with
an ISO image that velmora made and once with no medium. What QEMU's drive answers is
taken from the guest kernel's own view of it (sysfs) and from the image itself.

Usage: guest_test.py --velmora PATH --work DIR
"""
import argparse
import concurrent.futures
import json
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import guest  # noqa: E402

ARGS = None
BLOCK = 2048

# What runs in the guest, in order; the checks find each answer by its name.
STEPS = [
    ("drives", "velmora drives --json"),
    ("info", "velmora info /dev/sr0 --json"),
    ("kernel-name", "cat /sys/block/sr0/device/vendor /sys/block/sr0/device/model /sys/block/sr0/device/rev"),
    # The sr driver refuses a plain read-write open of a drive that cannot write (EROFS, or no medium);
    # only a non-blocking open gets through, which is how the pass-through opens.
    ("plain-open", "exec 3<>/dev/sr0"),
    ("eject", "velmora eject /dev/sr0"),
    ("info-open", "velmora info /dev/sr0 --json"),
    ("load", "velmora load /dev/sr0"),
    ("info-loaded", "velmora info /dev/sr0 --json"),
    # QEMU's drive writes nothing: the burn must be refused before any block is sent.
    ("burn", "echo tune > /tmp/track.mp3 && velmora burn -d /dev/sr0 --no-eject /tmp/track.mp3"),
    ("info-after-burn", "velmora info /dev/sr0 --json"),
]

BOOTS = {}          # (controller, with medium) -> guest.Boot
IMAGE = None
STARTED = None


def answers(boot):
    return {name: r for (name, _), r in zip(STEPS, boot.results)}


def setUpModule():
    global IMAGE, STARTED
    STARTED = time.monotonic()
    os.makedirs(ARGS.work, exist_ok=True)
    shutil.rmtree(os.path.join(ARGS.work, "boots"), ignore_errors=True)   # the last run's guests
    files = os.path.join(ARGS.work, "files")
    os.makedirs(files, exist_ok=True)
    with open(os.path.join(files, "track01.mp3"), "wb") as f:
        f.write(bytes(range(256)) * 1200)
    with open(os.path.join(files, "notes.txt"), "w") as f:
        f.write("a disc made for the guest\n")
    IMAGE = os.path.join(ARGS.work, "disc.iso")
    made = guest.subprocess.run([ARGS.velmora, "image", "-o", IMAGE, files], capture_output=True, text=True)
    if made.returncode != 0:
        raise RuntimeError(f"velmora image failed: {made.stderr}")
    g = guest.Guest(ARGS.velmora, ARGS.work)
    # QEMU's own drive on each controller; the tcmu guest has a test of its own (tcmu_test.py).
    configs = [(c, m) for c in guest.CONTROLLERS if c != guest.TCMU for m in (True, False)]
    with concurrent.futures.ThreadPoolExecutor(len(configs)) as pool:
        futures = {cfg: pool.submit(g.boot, cfg[0], IMAGE if cfg[1] else "", [c for _, c in STEPS])
                   for cfg in configs}
        for cfg, future in futures.items():
            BOOTS[cfg] = future.result()
    for (controller, medium), boot in BOOTS.items():
        print(f"guest {controller:6} {'with image' if medium else 'empty':10} {boot.accel}: {boot.seconds:5.1f} s",
              file=sys.stderr)


def tearDownModule():
    print(f"QEMU guest test: {time.monotonic() - STARTED:.1f} s in all", file=sys.stderr)


def parsed(result):
    try:
        return json.loads(result.stdout)
    except ValueError:
        raise AssertionError(f"'{result.command}' printed no JSON (exit {result.rc}):\n{result.stdout}{result.stderr}")


class GuestDrive(unittest.TestCase):
    def each(self):
        for (controller, medium), boot in BOOTS.items():
            with self.subTest(controller=controller, medium=medium):
                yield controller, medium, answers(boot)

    def test_listed_and_named_as_the_drive_names_itself(self):
        for controller, medium, a in self.each():
            self.assertEqual(0, a["drives"].rc, a["drives"].stderr)
            listed = parsed(a["drives"])
            self.assertEqual(1, len(listed), listed)
            d = listed[0]
            self.assertEqual(("D", "/dev/sr0"), (d["letter"], d["device"]))
            vendor, model, rev = [line.strip() for line in a["kernel-name"].stdout.splitlines()]
            self.assertEqual((vendor, model, rev), (d["vendor"], d["product"], d["revision"]))
            self.assertEqual("QEMU", d["vendor"])
            self.assertFalse(d["writesCDR"])
            self.assertNotIn("problem", d)

    def test_info_names_a_reader_that_writes_nothing(self):
        for controller, medium, a in self.each():
            self.assertEqual(0, a["info"].rc, a["info"].stderr)
            drive = parsed(a["info"])["drive"]
            listed = parsed(a["drives"])[0]
            self.assertEqual((listed["vendor"], listed["product"], listed["revision"]),
                             (drive["vendor"], drive["product"], drive["revision"]))
            self.assertEqual([], drive["writes"])
            self.assertEqual(0, drive["writeCapabilities"] & 0x3)
            self.assertTrue(drive["capabilitiesReported"])
            self.assertTrue(drive["trayClosed"])
            self.assertEqual(medium, drive["discPresent"])

    def test_the_image_is_a_cd_rom_of_its_size(self):
        size = os.path.getsize(IMAGE)
        for controller, medium, a in self.each():
            disc = parsed(a["info"])["disc"]
            if not medium:
                continue
            self.assertTrue(disc["ready"], disc)
            self.assertEqual("CD-ROM", disc["kind"], disc)
            self.assertEqual("closed", disc["state"])
            # The used size counts to the last block's address (READ CAPACITY), one block short of the image.
            self.assertEqual(size - BLOCK, disc["usedBytes"])
            self.assertEqual(0, disc["capacityBytes"])

    def test_no_disc_gives_the_not_ready_answers(self):
        for controller, medium, a in self.each():
            if medium:
                continue
            disc = parsed(a["info"])["disc"]
            self.assertEqual({"ready": False, "trayOpen": False, "present": False},
                             {k: disc.get(k) for k in ("ready", "trayOpen", "present")}, disc)
            self.assertNotIn("kind", disc)

    def test_a_plain_read_write_open_is_refused_by_the_kernel(self):
        for controller, medium, a in self.each():
            self.assertNotEqual(0, a["plain-open"].rc)
            expected = "Read-only file system" if medium else "No medium found"
            self.assertIn(expected, a["plain-open"].stderr)

    def test_tray_follows_eject_and_load(self):
        for controller, medium, a in self.each():
            self.assertEqual(0, a["eject"].rc, a["eject"].stderr)
            self.assertIn("tray opened", a["eject"].stdout)
            opened = parsed(a["info-open"])
            self.assertFalse(opened["drive"]["trayClosed"])
            self.assertFalse(opened["disc"]["ready"])
            self.assertTrue(opened["disc"]["trayOpen"])
            self.assertEqual(0, a["load"].rc, a["load"].stderr)
            loaded = parsed(a["info-loaded"])
            self.assertTrue(loaded["drive"]["trayClosed"])
            self.assertEqual(medium, loaded["disc"]["ready"], loaded["disc"])
            if medium:
                self.assertEqual("CD-ROM", loaded["disc"]["kind"])

    def test_the_burn_is_refused_before_writing(self):
        for controller, medium, a in self.each():
            burn = a["burn"]
            self.assertEqual(3, burn.rc, burn.stdout + burn.stderr)
            said = burn.stdout + burn.stderr
            # Refused by the checks (naming the medium or the drive), or by the writer itself.
            refused = ("only a CD-R or CD-RW can be written" in said or "cannot write CD-R or CD-RW" in said
                       or "Invalid medium" in said)
            self.assertTrue(refused, said)
            self.assertNotIn("written", burn.stdout.replace("can be written", ""))
            after = parsed(a["info-after-burn"])["disc"]
            self.assertEqual(medium, after["ready"], after)
            if medium:
                self.assertEqual("CD-ROM", after["kind"])

    def test_nothing_takes_long(self):
        for controller, medium, a in self.each():
            for name, result in a.items():
                self.assertLess(result.seconds, 20, f"{name}: '{result.command}'")


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--velmora", required=True)
    parser.add_argument("--work", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)
