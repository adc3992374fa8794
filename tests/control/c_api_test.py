#!/usr/bin/env python3
"""The C interface of libvelmora.so from outside the library, through ctypes:
the dispatch table walked and invoked, events as callbacks and by dispatch id,
failures as statuses, and the queries on simulated drives.

usage: c_api_test.py --lib PATH/libvelmora.so [unittest options]
"""

import ctypes
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples"))
import host  # noqa: E402

LIB = None
HEADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "include", "velmora", "velmora.h")
LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
NOT_SUPPORTED, NO_SUCH_MEMBER, WRONG_ARG_COUNT, TYPE_MISMATCH = 445, 438, 450, 13
SUBSCRIPT, OBJECT_NOT_SET, INVALID_ARGUMENT, FILE_NOT_FOUND = 9, 91, 5, 53


class OnMachine(unittest.TestCase):
    """A control on a machine whose drives are exactly the ones a test attaches."""

    def setUp(self):
        self.lib = host.load_library(LIB)
        self.control = host.Control(self.lib)
        for letter in LETTERS:
            self.control.detach_drive(letter)
        self.folder = tempfile.TemporaryDirectory(prefix="velmora-capi-")
        self.dir = self.folder.name

    def tearDown(self):
        for letter in LETTERS:
            self.control.detach_drive(letter)
        self.control.close()
        self.folder.cleanup()

    def disc(self, name, kind="cd-r", faults=""):
        path = os.path.join(self.dir, name)
        self.control.sim_create_disc(path, kind, faults)
        return path

    def reader_and_writer(self):
        self.control.attach_drive("D", "sim:" + self.disc("reader", faults="refuse-page:page=2A,count=always"))
        self.control.attach_drive("E", "sim:" + self.disc("blank"))

    def local_file(self, name, size=1000):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(b"x" * size)
        return path


class Init(OnMachine):
    def test_without_any_drive_the_handler_reports(self):
        self.assertEqual(INVALID_ARGUMENT, self.control.init())
        events = self.control.take_events()
        self.assertEqual(1, len(events))
        self.assertEqual(("Error", INVALID_ARGUMENT), events[0][:2])
        self.assertTrue(events[0][2].startswith("FunInit:"), events[0][2])
        self.assertEqual(0, self.lib.velmora_unload_requested(self.control.handle))

    def test_no_interface_asks_to_unload(self):
        self.control.attach_drive("D", os.path.join(self.dir, "no-such-device"))
        self.assertEqual(0, self.control.init())
        self.assertEqual([("Error", 11, "No interfaces found.")], self.control.take_events())
        self.assertEqual(-1, self.lib.velmora_unload_requested(self.control.handle))
        self.assertEqual([(5, [11, "No interfaces found."])], self.control.dispatched)


class Queries(OnMachine):
    def test_reader_d_writer_e(self):
        self.reader_and_writer()
        self.assertEqual(0, self.control.init())
        self.assertEqual(0, self.control.is_cdr_writer("D"))
        self.assertEqual(host.TRUE, self.control.is_cdr_writer("E:\\"))
        self.assertEqual(1, self.control.get_cds_x())
        entry = self.control.get_cds_x_val(1)
        self.assertTrue(entry.startswith("E: "), entry)
        self.assertEqual(1, self.control.get_cds_x())

        cds = host.Collection(self.lib)
        try:
            self.assertEqual(0, self.control.get_cds(cds))
            self.assertEqual(0, self.control.get_cds(cds))
            self.assertEqual([entry, entry], cds.items())
        finally:
            cds.close()
        self.assertEqual([], self.control.take_events())

    def test_failure_handlers_give_prefix_and_number(self):
        self.control.attach_drive("E", "sim:" + self.disc("blank"))
        self.control.attach_drive("F", "sim:" + self.disc("no-caps", faults="refuse-page:page=2A,count=always"))
        self.assertEqual("9", self.control.get_cds_x_val(1))
        self.assertEqual(SUBSCRIPT, self.control.get_speeds_x_val(0))
        self.assertEqual(SUBSCRIPT, self.control.get_speeds_x("F"))
        speeds = host.Collection(self.lib)
        try:
            self.assertEqual(SUBSCRIPT, self.control.get_speeds("F", speeds))
            self.assertEqual(0, len(speeds))
        finally:
            speeds.close()
        events = self.control.take_events()
        self.assertEqual([("Error", SUBSCRIPT, "FunGetCdsXVal :Subscript out of range"),
                          ("Error", SUBSCRIPT, "FunGetSpeedsXVal:Subscript out of range")], events[:2])
        self.assertTrue(events[2][2].startswith("FunGetSpeedsX:"), events[2])
        self.assertTrue(events[3][2].startswith("FunGetSpeeds:"), events[3])
        self.assertIn("drive F", events[3][2])

    def test_speeds_and_disc(self):
        self.control.attach_drive("E", "sim:" + self.disc("blank"))
        count = self.control.get_speeds_x("E")
        self.assertGreater(count, 0)
        listed = [self.control.get_speeds_x_val(i) for i in range(1, count + 1)]
        speeds = host.Collection(self.lib)
        try:
            self.control.get_speeds("E", speeds)
            self.assertEqual(listed, speeds.items())
        finally:
            speeds.close()
        self.assertEqual(host.TRUE, self.control.is_drive_ready("E"))
        self.assertEqual(359849 * 2048, self.control.disk_capacity("E"))
        self.assertEqual(0, self.control.open_drive("E"))
        self.assertEqual(host.TRUE, self.control.is_drive_opened("E"))
        self.assertEqual(-1, self.control.disk_size("E"))
        self.assertEqual(0, self.control.close_drive("E"))
        self.assertEqual(0, self.control.is_drive_opened("E"))


class BurnChecks(OnMachine):
    """A C host's burn gets the checks of every host before anything is written."""

    def test_refused_burns_write_nothing(self):
        no_room = os.path.join(self.dir, "huge.wma")
        with open(no_room, "wb") as f:
            f.truncate(800 * 1000 * 1000)  # sparse: more than the 737 MB of the CD-R
        for files, number, text in (([no_room], 19, "The files do not fit on the disc: the files need 800 MB"),
                                    ([], 20, "There are no files to burn")):
            with self.subTest(number=number):
                disc = self.disc("blank-%d" % number)
                self.control.attach_drive("E", "sim:" + disc)
                self.assertEqual(0, self.control.init())
                for path in files:
                    self.assertEqual(host.TRUE, self.control.file_add(path))
                self.control.take_events()
                events = host.burn(self.control, "E", 65535)
                self.assertEqual(1, len(events), events)
                self.assertEqual(("Error", number), events[0][:2])
                self.assertTrue(events[0][2].startswith(text), events[0])
                self.assertEqual(host.TRUE, self.control.is_empty_media("E"), "the disc is still blank")


class FileAdding(OnMachine):
    """Why FileAdd refuses a file, in words naming it; the name settings of the burns."""

    def test_refusals_are_explained(self):
        self.control.attach_drive("E", "sim:" + self.disc("blank"))
        self.assertEqual(0, self.control.init())
        song = self.local_file("song.mp3")
        os.mkdir(os.path.join(self.dir, "other"))
        twin = self.local_file(os.path.join("other", "SONG.mp3"))
        missing = os.path.join(self.dir, "missing.mp3")
        self.assertEqual(host.TRUE, self.control.file_add(song))
        self.assertEqual("", self.control.last_file_problem())
        for path, words in ((missing, ["no such file", missing]), (twin, [song, twin])):
            with self.subTest(path=path):
                self.assertEqual(0, self.control.file_add(path))
                problem = self.control.last_file_problem()
                for word in words:
                    self.assertIn(word, problem)
        self.assertEqual(host.TRUE, self.control.file_add(self.local_file("next.mp3")))
        self.assertEqual("", self.control.last_file_problem(), "a success clears the reason")

    def test_joliet_and_player_safe(self):
        name = "Кино — Café 音楽 🎵.mp3"
        for joliet, player_safe in ((False, False), (True, False), (False, True)):
            with self.subTest(joliet=joliet, player_safe=player_safe):
                disc = self.disc("disc-%d-%d" % (joliet, player_safe))
                self.control.attach_drive("E", "sim:" + disc)
                self.assertEqual(0, self.control.init())
                self.control.set_eject_after_write(False)
                self.control.set_joliet(joliet)
                self.control.set_player_safe(player_safe)
                self.assertEqual(host.TRUE, self.control.file_add(self.local_file(name)))
                events = host.burn(self.control, "E", 65535)
                self.assertEqual("Finished", events[-1][0], events)
                described = subprocess.run(["isoinfo", "-d", "-i", disc], capture_output=True, text=True,
                                           check=True).stdout
                self.assertEqual(joliet or player_safe, "Joliet with UCS level" in described, described)
                self.assertEqual([name], self.names(["bsdtar", "-tf", disc], "./"))
                primary = self.names(["isoinfo", "-f", "-i", disc], "/")
                if player_safe:
                    self.assertRegex(primary[0], r"^[A-Z0-9_]{1,31}\.MP3;1$")
                else:
                    self.assertEqual([name + ";1"], primary)

    @staticmethod
    def names(command, prefix):
        listed = subprocess.run(command, capture_output=True, text=True, check=True).stdout.splitlines()
        return [n[len(prefix):] if n.startswith(prefix) else n for n in listed if n not in (".", "./")]


class Polling(OnMachine):
    """A host that runs no loop sees a burn through by polling Busy: the tick, then every event."""

    def test_a_burn_polled_with_busy(self):
        disc = self.disc("blank")
        self.control.attach_drive("E", "sim:" + disc)
        self.assertEqual(0, self.control.init())
        self.control.set_eject_after_write(False)
        self.assertEqual(0, self.control.busy(), "no burn yet")
        self.assertEqual(host.TRUE, self.control.file_add(self.local_file("song.mp3", 2000000)))
        self.control.take_events()
        self.control.burn("E", 65535)
        polls = 0
        while self.control.busy():
            polls += 1
        names = [e[0] for e in self.control.take_events()]
        self.assertGreater(polls, 0)
        self.assertEqual(["StartBurning", "ClosingSession", "Finished"], [n for n in names if n != "BurnProgress"])
        listed = subprocess.run(["bsdtar", "-tf", disc], capture_output=True, text=True, check=True).stdout
        self.assertIn("song.mp3", listed)


class Ends(OnMachine):
    """Every end of a burn as a C host sees it: the events (BurnProgress left out), and the disc."""

    def burn_case(self, faults="", files=((3000000, "a.mp3"),), cancel_at=None, change_at=None):
        disc = self.disc("disc", faults=faults)
        self.control.attach_drive("E", "sim:" + disc)
        self.assertEqual(0, self.control.init())
        self.control.set_eject_after_write(False)
        paths = [self.sparse_file(name, size) for size, name in files]
        for path in paths:
            self.assertEqual(host.TRUE, self.control.file_add(path))

        def act(event):
            if cancel_at and event[0] == cancel_at[0] and (len(cancel_at) == 1 or event[1] >= cancel_at[1]):
                self.control.cancel()
            if change_at and event[0] == change_at:
                with open(paths[0], "r+b") as f:
                    f.truncate(1000)
        self.control.on_event = act
        self.control.take_events()
        if cancel_at == ("armed",):
            self.control.burn("E", 65535)
            self.control.cancel()
            while self.control.run(100) == 0:
                pass
            events = self.control.take_events()
        else:
            events = host.burn(self.control, "E", 65535)
        self.control.on_event = None
        return [e[0] if e[0] != "Error" else ("Error", e[1]) for e in events if e[0] != "BurnProgress"]

    def sparse_file(self, name, size):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(os.urandom(min(size, 4096)))
            f.truncate(size)
        return path

    def test_every_end(self):
        whole = ["StartBurning", "ClosingSession", "Finished"]
        cases = [
            # what, burn arguments, events, the disc afterwards: blank, or holding a session
            ("success", {}, whole, "session"),
            ("cancel while armed", {"cancel_at": ("armed",)}, [("Error", 21)], "blank"),
            ("cancel in StartBurning", {"cancel_at": ("StartBurning",)}, ["StartBurning", ("Error", 21)], "blank"),
            ("cancel while writing", {"cancel_at": ("BurnProgress", 10), "files": ((9000000, "a.mp3"),)},
             ["StartBurning", "ClosingSession", ("Error", 23), "Finished"], "session"),
            ("cancel in Finished: all was sent", {"cancel_at": ("Finished",)}, whole, "session"),
            ("write error", {"faults": "write-error:block=300"}, ["StartBurning", ("Error", 10)], "left open"),
            ("close fails", {"faults": "close-session-fails"},
             ["StartBurning", "ClosingSession", ("Error", 24), "Finished", ("Error", 1)], "left open"),
            ("no room", {"files": ((800 * 1000 * 1000, "huge.wma"),)}, [("Error", 19)], "blank"),
            ("no files", {"files": ()}, [("Error", 20)], "blank"),
            ("a file shrinks", {"change_at": "StartBurning"},
             ["StartBurning", "ClosingSession", ("Error", 22), "Finished"], "session"),
        ]
        for what, arguments, events, disc in cases:
            with self.subTest(what):
                self.assertEqual(events, self.burn_case(**arguments))
                if disc == "blank":
                    self.assertEqual(host.TRUE, self.control.is_empty_media("E"))
                else:
                    self.assertEqual(0, self.control.is_empty_media("E"))
                left_open = self.control.close_session("E") == 0
                self.assertEqual(disc == "left open", left_open, self.control.last_burn_problem())
                self.control.detach_drive("E")


class Recovery(OnMachine):
    """A C host learns why its disc is refused and closes the session a failed burn left open."""

    def test_a_disc_left_open_is_explained_and_closed(self):
        self.control.attach_drive("E", "sim:" + self.disc("faulty", faults="write-error:block=300"))
        self.assertEqual(0, self.control.init())
        self.control.set_eject_after_write(False)
        self.assertEqual(host.TRUE, self.control.file_add(self.local_file("song.mp3", 2000000)))
        events = host.burn(self.control, "E", 65535)
        self.assertEqual(("Error", 10), events[-1][:2])
        self.assertIn("WRITE(10)", self.control.last_burn_problem())

        events = host.burn(self.control, "E", 65535)
        self.assertEqual([("Error", 6)], [e[:2] for e in events], "the next burn is refused")
        self.assertIn("did not finish", self.control.last_burn_problem())

        self.assertEqual(0, self.control.close_session("E"))
        self.assertEqual("", self.control.last_burn_problem())
        events = host.burn(self.control, "E", 65535)
        self.assertEqual("Finished", events[-1][0], events)
        self.assertEqual("", self.control.last_burn_problem())
        self.assertEqual(1, self.control.close_session("E"), "nothing is left open")
        self.assertIn("no open session", self.control.last_burn_problem())


class FileList(OnMachine):
    def test_members_and_failures_as_statuses(self):
        with self.assertRaises(host.VelmoraError) as failure:
            self.control.files_count()
        self.assertEqual(OBJECT_NOT_SET, failure.exception.number)
        self.assertIn("Init", failure.exception.message)
        self.assertEqual(0, self.control.file_add(self.local_file("a.mp3")))

        self.control.attach_drive("E", "sim:" + self.disc("blank"))
        self.assertEqual(0, self.control.init())
        song = self.local_file("Song.mp3")
        self.assertEqual(host.TRUE, self.control.file_add(song))
        self.assertEqual(0, self.control.file_add(song))
        self.assertEqual(0, self.control.file_add(os.path.join(self.dir, "missing.mp3")))
        self.assertEqual(["Song.mp3"], self.control.files_get())
        self.assertEqual(0, self.control.file_remove(song))
        self.assertEqual(host.TRUE, self.control.file_remove("\\Song.mp3"))
        self.assertEqual([], self.control.files_get())
        self.assertEqual(0, self.control.files_count())


class Dispatch(OnMachine):
    def sample(self, type_, collections):
        if type_ == host.VT_COLLECTION:
            collections.append(host.Collection(self.lib))
            return collections[-1]
        return {host.VT_BOOLEAN: True, host.VT_LONG: 1, host.VT_INTEGER: (host.VT_INTEGER, 1),
                host.VT_STRING: "E"}[type_]

    def test_table_lists_both_interfaces(self):
        table = host.dispatch_table(self.lib)
        controls = [e for e in table if e["interface"] == 0]
        events = [e for e in table if e["interface"] == 1]
        # the specified 27, CloseSession, LastBurnProblem, LastFileProblem, Joliet, PlayerSafe, Busy,
        # KeepEarlierSessions, FolderAdd, FileAddAt, Blank
        self.assertEqual(37, len(controls))
        self.assertEqual(["ClosingSession", "Finished", "StartBurning", "BurnProgress", "Error"],
                         [e["member"] for e in events])
        self.assertEqual([1, 2, 3, 4, 5], [e["dispid"] for e in events])
        self.assertEqual(len(table), len({e["dispid"] for e in table}))
        by_name = {e["member"]: e for e in table}
        self.assertEqual(0x68030004, by_name["EjectAfterWrite"]["dispid"])
        self.assertEqual(0x60030020, by_name["OpenDrive"]["dispid"])
        self.assertEqual([("sDrvID", host.VT_STRING, False), ("cSpeeds", host.VT_COLLECTION, True)],
                         by_name["GetSpeeds"]["args"])

    def test_every_member_invoked_by_id(self):
        self.control.attach_drive("E", "sim:" + self.disc("blank"))
        self.assertEqual(0, self.control.invoke(0x60030008))  # Init first: the properties need it
        collections = []
        python_type = {host.VT_BOOLEAN: int, host.VT_LONG: int, host.VT_STRING: str, host.VT_STRING_ARRAY: list,
                       host.VT_EMPTY: type(None)}
        try:
            for entry in host.dispatch_table(self.lib):
                if entry["interface"] != 0:
                    continue
                with self.subTest(entry["member"]):
                    args = [self.sample(a[1], collections) for a in entry["args"]]
                    result = self.control.invoke(entry["dispid"], *args)
                    if entry["result"] == host.VT_VARIANT:  # Burn and Cancel answer an empty Variant
                        self.assertIsNone(result)
                        continue
                    self.assertIsInstance(result, python_type[entry["result"]])
                    if entry["result"] == host.VT_BOOLEAN:
                        self.assertIn(result, (0, host.TRUE))
            self.assertGreater(len(collections[0]), 0)  # GetSpeeds filled the collection by reference
            self.assertEqual(1, len(collections[1]))     # and GetCds
        finally:
            for c in collections:
                c.close()

    def test_calls_are_checked(self):
        self.assertEqual(NO_SUCH_MEMBER, self.failure_of(0x60030001))
        self.assertEqual(NO_SUCH_MEMBER, self.failure_of(4, (host.VT_INTEGER, 5)))
        self.assertEqual(WRONG_ARG_COUNT, self.failure_of(0x60030017, "extra"))
        self.assertEqual(TYPE_MISMATCH, self.failure_of(0x60030019, "not a collection"))
        self.assertEqual(OBJECT_NOT_SET, self.failure_of(0x6003000D))  # FilesCount before Init

    def test_events_by_id_carry_their_arguments(self):
        self.assertEqual("9", self.control.invoke(0x60030018, 1))  # GetCdsXVal on the empty list
        self.assertEqual([(5, [SUBSCRIPT, "FunGetCdsXVal :Subscript out of range"])], self.control.dispatched)

    def failure_of(self, dispid, *args):
        try:
            self.control.invoke(dispid, *args)
        except host.VelmoraError as e:
            return e.number
        return 0


class Hosting(OnMachine):
    def test_size_and_loop(self):
        self.control.resize(20, 4000)
        self.assertEqual((512, 512), (self.lib.velmora_width(self.control.handle),
                                      self.lib.velmora_height(self.control.handle)))
        self.assertEqual(0, self.lib.velmora_process_pending(self.control.handle))
        self.assertEqual(-1, self.lib.velmora_run(self.control.handle, 100))

    def test_attach_refuses_what_is_no_drive(self):
        for source, number in (("no-slash", INVALID_ARGUMENT), ("sim:" + os.path.join(self.dir, "nothing"), FILE_NOT_FOUND)):
            with self.assertRaises(host.VelmoraError) as failure:
                self.control.attach_drive("E", source)
            self.assertEqual(number, failure.exception.number, source)
        with self.assertRaises(host.VelmoraError):
            self.control.sim_create_disc(os.path.join(self.dir, "x"), "floppy")
        self.assertEqual("D", self.control.attach_drive(None, "sim:" + self.disc("first")))

    def test_drives_from_the_environment(self):
        disc = self.disc("blank")
        script = ("import sys; sys.path.insert(0, %r); import host; c = host.Control(host.load_library(%r)); "
                  "print([c.get_cds_x_val(i)[:3] for i in range(1, c.get_cds_x() + 1)])") % (os.path.dirname(host.__file__), LIB)
        env = dict(os.environ, VELMORA_DRIVES="G=sim:" + disc)
        out = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, check=True)
        self.assertIn("'G: '", out.stdout)


class Duplicate(OnMachine):
    """One file list onto several drives through the C interface: the drive in each callback,
    a result per drive, and a cancel from a callback that stops every drive."""

    def duplicate(self, letters, files, options=None, on_event=None):
        seen = []

        def event(_context, drive, kind, percent, number, text):
            seen.append((drive.decode(), kind, percent, number, text.decode()))
            if on_event:
                on_event(kind)

        callback = host.DUPLICATE_CB(event)
        events = host.DuplicateEvents(None, callback)
        drives = (ctypes.c_char_p * len(letters))(*[x.encode() for x in letters])
        paths = (ctypes.c_char_p * len(files))(*[f.encode() for f in files])
        results = (host.DuplicateResult * len(letters))()
        all_ok, refusal = ctypes.c_int16(), ctypes.c_void_p()
        status = self.lib.velmora_duplicate(self.control.handle, drives, len(letters), paths, len(files),
                                            ctypes.byref(options) if options else None, ctypes.byref(events),
                                            results, ctypes.byref(all_ok), ctypes.byref(refusal))
        self.assertEqual(0, status, self.lib.velmora_last_error_message(self.control.handle))
        problems = []
        for r in results:
            problems.append(ctypes.string_at(r.problem).decode() if r.problem else "")
            self.lib.velmora_free(r.problem)
        why = ctypes.string_at(refusal.value).decode() if refusal.value else ""
        self.lib.velmora_free(refusal)
        return seen, [r.result for r in results], all_ok.value, problems, why

    def test_each_drive_ends_on_its_own_and_is_named_in_its_events(self):
        self.control.attach_drive("E", "sim:" + self.disc("e"))
        self.control.attach_drive("F", "sim:" + self.disc("f", faults="write-error:block=40"))
        self.assertEqual(0, self.control.init())
        song = self.local_file("song.mp3", 300000)
        options = host.DuplicateOptions(0, 0, 0, -1, 0, 0, 65535)
        seen, results, all_ok, problems, why = self.duplicate(["E", "F"], [song], options)
        self.assertEqual("", why)
        self.assertEqual([0, 1], results)
        self.assertEqual(0, all_ok)
        self.assertIn("drive F", problems[1])
        self.assertEqual({"E", "F"}, {drive for drive, kind, *_ in seen if kind == 0})
        self.assertEqual([("F", 7)], [(drive, kind) for drive, kind, *_ in seen if kind == 7])
        self.assertIn(("E", 5), [(drive, kind) for drive, kind, *_ in seen])

    def test_a_refused_run_writes_nothing_and_a_cancel_stops_all(self):
        self.control.attach_drive("E", "sim:" + self.disc("e"))
        self.control.attach_drive("F", "sim:" + self.disc("dvd", kind="dvd"))
        self.control.attach_drive("G", "sim:" + self.disc("g"))
        self.assertEqual(0, self.control.init())
        song = self.local_file("song.mp3", 300000)
        _, results, all_ok, _, why = self.duplicate(["E", "F", "G"], [song])
        self.assertEqual([2, 2, 2], results)
        self.assertEqual(0, all_ok)
        self.assertIn("drive F", why)
        handle = self.control.handle
        _, results, _, _, _ = self.duplicate(
            ["E", "G"], [song], on_event=lambda kind: kind == 2 and self.lib.velmora_duplicate_cancel(handle))
        self.assertEqual([3, 3], results)


def header_functions():
    """name -> (result type, [parameter types]) of every function velmora.h declares."""
    with open(HEADER) as f:
        text = re.sub(r"/\*.*?\*/", " ", f.read(), flags=re.S)
    functions = {}
    for result, name, params in re.findall(r"VELMORA_API\s+([^;(]*?)\s*\b(velmora_\w+)\s*\(([^)]*)\)\s*;", text):
        types = [re.sub(r"\s*\b\w+$", "", p.strip()) if re.search(r"[\w*]\s+\w+$", p.strip()) else p.strip()
                 for p in params.split(",")]
        functions[name] = (result.strip(), [] if types == ["void"] else types)
    return functions


def matches(c_type, declared):
    """Whether a ctypes declaration passes and returns what the C type is."""
    c_type = c_type.replace("const ", "").strip()
    if c_type == "void":
        return declared is None
    if "*" in c_type:
        return declared in (ctypes.c_void_p, ctypes.c_char_p) or issubclass(declared, ctypes._Pointer)
    if c_type.endswith("_handler"):
        return issubclass(declared, ctypes._CFuncPtr)
    return declared is {"int32_t": ctypes.c_int32, "int16_t": ctypes.c_int16, "char": ctypes.c_char}.get(c_type)


class HostSignatures(unittest.TestCase):
    """The Python host declares every function of the header, with types of the header's widths."""

    def test_every_function_declared_as_the_header_declares_it(self):
        declared = host.signatures()
        functions = header_functions()
        self.assertGreater(len(functions), 40)
        self.assertEqual(sorted(functions), sorted(declared))
        for name, (result, params) in functions.items():
            restype, argtypes = declared[name]
            self.assertTrue(matches(result, restype), f"{name} returns {result}, declared {restype}")
            self.assertEqual(len(params), len(argtypes), name)
            for c_type, argtype in zip(params, argtypes):
                self.assertTrue(matches(c_type, argtype), f"{name}: {c_type} declared as {argtype}")


if __name__ == "__main__":
    if len(sys.argv) >= 3 and sys.argv[1] == "--lib":
        LIB = os.path.abspath(sys.argv[2])
        del sys.argv[1:3]
    unittest.main()
