#!/usr/bin/env python3
"""A host of the Velmora control written in Python, through ctypes and libvelmora.so.

It lists the drives that write CD-R, puts files on the disc's file list and
shows what the control says about each writer: whether the disc is ready and
blank, its capacity and size, the tray, and the write speeds. A question the
control cannot answer for a drive (a DVD is too large for the sizes, for
example) is reported for that drive, and the others are still asked.

usage: host.py [--lib PATH] [--demo] [--check] [FILE...]

  --lib PATH  libvelmora.so to load (default: $VELMORA_LIB, else the system's search)
  --demo      first attach three simulated drives in a temporary folder: a reader
              at D (its capabilities page cannot be read), a writer with a blank
              80-minute CD-R at E and one holding a DVD at F; without FILEs, two
              sample files are used; after the questions, the files are burnt
              onto the blank at E
  --check     (with --demo) verify the answers the simulated drives must give;
              the exit status tells whether they did

Drives can also be given with the environment variable VELMORA_DRIVES, for
example VELMORA_DRIVES="E=sim:/tmp/blank.disc" (a disc made by "velmora sim new").
"""

import argparse
import ctypes
import os
import sys
import tempfile

VT_EMPTY, VT_INTEGER, VT_LONG, VT_STRING, VT_COLLECTION, VT_BOOLEAN, VT_VARIANT = 0, 2, 3, 8, 9, 11, 12
VT_STRING_ARRAY = 0x2008
TRUE = -1  # the automation form of True


class Variant(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int32),
        ("boolean", ctypes.c_int16),
        ("integer", ctypes.c_int16),
        ("long_value", ctypes.c_int32),
        ("string", ctypes.c_char_p),
        ("strings", ctypes.POINTER(ctypes.c_char_p)),
        ("string_count", ctypes.c_int32),
        ("collection", ctypes.c_void_p),
    ]


class ArgInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_char_p), ("type", ctypes.c_int32), ("by_ref", ctypes.c_int32)]


class DispatchInfo(ctypes.Structure):
    _fields_ = [
        ("dispid", ctypes.c_int32),
        ("interface_id", ctypes.c_int32),
        ("member", ctypes.c_char_p),
        ("kind", ctypes.c_int32),
        ("result_type", ctypes.c_int32),
        ("arg_count", ctypes.c_int32),
        ("args", ctypes.POINTER(ArgInfo)),
    ]


VOID_CB = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
PROGRESS_CB = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int16)
ERROR_CB = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.c_char_p)
HANDLER_CB = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_int32, ctypes.POINTER(Variant), ctypes.c_int32)


class Events(ctypes.Structure):
    _fields_ = [
        ("context", ctypes.c_void_p),
        ("closing_session", VOID_CB),
        ("finished", VOID_CB),
        ("start_burning", VOID_CB),
        ("burn_progress", PROGRESS_CB),
        ("error", ERROR_CB),
    ]


DUPLICATE_CB = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int32, ctypes.c_int16,
                                ctypes.c_int32, ctypes.c_char_p)


class DuplicateEvents(ctypes.Structure):
    _fields_ = [("context", ctypes.c_void_p), ("event", DUPLICATE_CB)]


class DuplicateOptions(ctypes.Structure):
    _fields_ = [
        ("test_mode", ctypes.c_int16),
        ("close_disc", ctypes.c_int16),
        ("joliet", ctypes.c_int16),
        ("verify", ctypes.c_int16),
        ("eject", ctypes.c_int16),
        ("skip_unready", ctypes.c_int16),
        ("speed", ctypes.c_int32),
    ]


class DuplicateResult(ctypes.Structure):
    _fields_ = [
        ("result", ctypes.c_int32),
        ("start_block", ctypes.c_int32),
        ("blocks", ctypes.c_int32),
        ("verified", ctypes.c_int32),
        ("own_read_bytes", ctypes.c_int64),
        ("problem", ctypes.c_void_p),
    ]


class VelmoraError(Exception):
    def __init__(self, number, message):
        super().__init__(f"failure {number}: {message}")
        self.number = number
        self.message = message


def signatures():
    """Result and argument types of every function of velmora.h, by name. The control is a
    pointer: declared as an int, it would be cut to 32 bits."""
    c = ctypes
    ctl, s, i16p, i32p = c.c_void_p, c.c_char_p, c.POINTER(c.c_int16), c.POINTER(c.c_int32)
    return {
        "velmora_create": (ctl, []),
        "velmora_destroy": (None, [ctl]),
        "velmora_last_error_number": (c.c_int32, [ctl]),
        "velmora_last_error_message": (s, [ctl]),
        "velmora_set_events": (None, [ctl, c.POINTER(Events)]),
        "velmora_set_event_handler": (None, [ctl, HANDLER_CB, c.c_void_p]),
        "velmora_set_eject_after_write": (c.c_int32, [ctl, c.c_int16]),
        "velmora_set_volume_id": (c.c_int32, [ctl, s]),
        "velmora_set_system_id": (c.c_int32, [ctl, s]),
        "velmora_set_app_id": (c.c_int32, [ctl, s]),
        "velmora_set_publisher_id": (c.c_int32, [ctl, s]),
        "velmora_init": (c.c_int32, [ctl, i32p]),
        "velmora_deinit": (c.c_int32, [ctl, i32p]),
        "velmora_file_add": (c.c_int32, [ctl, s, i16p]),
        "velmora_file_remove": (c.c_int32, [ctl, s, i16p]),
        "velmora_files_get": (c.c_int32, [ctl, c.POINTER(c.POINTER(c.c_char_p)), i32p]),
        "velmora_files_count": (c.c_int32, [ctl, i32p]),
        "velmora_cancel": (c.c_int32, [ctl]),
        "velmora_burn": (c.c_int32, [ctl, s, c.c_int32]),
        "velmora_is_drive_ready": (c.c_int32, [ctl, s, i16p]),
        "velmora_is_empty_media": (c.c_int32, [ctl, s, i16p]),
        "velmora_is_cdr_writer": (c.c_int32, [ctl, s, i16p]),
        "velmora_disk_size": (c.c_int32, [ctl, s, i32p]),
        "velmora_disk_capacity": (c.c_int32, [ctl, s, i32p]),
        "velmora_get_speeds": (c.c_int32, [ctl, s, c.c_void_p, i32p]),
        "velmora_get_speeds_x": (c.c_int32, [ctl, s, i32p]),
        "velmora_get_speeds_x_val": (c.c_int32, [ctl, c.c_int32, i32p]),
        "velmora_get_cds_x": (c.c_int32, [ctl, i32p]),
        "velmora_get_cds_x_val": (c.c_int32, [ctl, c.c_int32, c.POINTER(c.c_void_p)]),
        "velmora_get_cds": (c.c_int32, [ctl, c.c_void_p, i32p]),
        "velmora_is_drive_opened": (c.c_int32, [ctl, s, i16p]),
        "velmora_close_drive": (c.c_int32, [ctl, s, i32p]),
        "velmora_open_drive": (c.c_int32, [ctl, s, i32p]),
        "velmora_close_session": (c.c_int32, [ctl, s, c.c_int16, i32p]),
        "velmora_last_burn_problem": (c.c_int32, [ctl, c.POINTER(c.c_void_p)]),
        "velmora_last_file_problem": (c.c_int32, [ctl, c.POINTER(c.c_void_p)]),
        "velmora_set_joliet": (c.c_int32, [ctl, c.c_int16]),
        "velmora_set_player_safe": (c.c_int32, [ctl, c.c_int16]),
        "velmora_busy": (c.c_int32, [ctl, i16p]),
        "velmora_set_keep_earlier_sessions": (c.c_int32, [ctl, c.c_int16]),
        "velmora_folder_add": (c.c_int32, [ctl, c.c_char_p, c.c_char_p, c.POINTER(c.c_int16)]),
        "velmora_file_add_at": (c.c_int32, [ctl, c.c_char_p, c.c_char_p, c.POINTER(c.c_int16)]),
        "velmora_duplicate": (c.c_int32, [ctl, c.POINTER(s), c.c_int32, c.POINTER(s), c.c_int32,
                                          c.POINTER(DuplicateOptions), c.POINTER(DuplicateEvents),
                                          c.POINTER(DuplicateResult), i16p, c.POINTER(c.c_void_p)]),
        "velmora_duplicate_cancel": (c.c_int32, [ctl]),
        "velmora_blank": (c.c_int32, [ctl, s, c.c_int16]),
        "velmora_invoke": (c.c_int32, [ctl, c.c_int32, c.POINTER(Variant), c.c_int32, c.POINTER(Variant)]),
        "velmora_dispatch_table": (c.POINTER(DispatchInfo), [i32p]),
        "velmora_resize": (c.c_int32, [ctl, c.c_int32, c.c_int32]),
        "velmora_width": (c.c_int32, [ctl]),
        "velmora_height": (c.c_int32, [ctl]),
        "velmora_process_pending": (c.c_int32, [ctl]),
        "velmora_run": (c.c_int16, [ctl, c.c_int32]),
        "velmora_unload_requested": (c.c_int16, [ctl]),
        "velmora_attach_drive": (c.c_int32, [ctl, c.c_char, s, c.c_char_p]),
        "velmora_detach_drive": (c.c_int32, [ctl, c.c_char]),
        "velmora_sim_create_disc": (c.c_int32, [ctl, s, s, s]),
        "velmora_collection_new": (c.c_void_p, []),
        "velmora_collection_free": (None, [c.c_void_p]),
        "velmora_collection_count": (c.c_int32, [c.c_void_p]),
        "velmora_collection_item": (c.c_int32, [c.c_void_p, c.c_int32, c.POINTER(Variant)]),
        "velmora_collection_add": (c.c_int32, [c.c_void_p, c.POINTER(Variant)]),
        "velmora_collection_clear": (None, [c.c_void_p]),
        "velmora_variant_clear": (None, [c.POINTER(Variant)]),
        "velmora_free": (None, [c.c_void_p]),
        "velmora_free_strings": (None, [c.POINTER(c.c_char_p), c.c_int32]),
    }


def load_library(path=None):
    lib = ctypes.CDLL(path or os.environ.get("VELMORA_LIB") or "libvelmora.so")
    for name, (restype, argtypes) in signatures().items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


def encode(text):
    return text.encode() if isinstance(text, str) else text


class Collection:
    """A 1-based collection owned by the library, as GetCds and GetSpeeds fill it."""

    def __init__(self, lib):
        self.lib = lib
        self.handle = lib.velmora_collection_new()

    def __len__(self):
        return self.lib.velmora_collection_count(self.handle)

    def items(self):
        return [self.item(i) for i in range(1, len(self) + 1)]

    def item(self, index):
        value = Variant()
        status = self.lib.velmora_collection_item(self.handle, index, ctypes.byref(value))
        if status:
            raise VelmoraError(status, f"no item {index}")
        try:
            return from_variant(value)
        finally:
            self.lib.velmora_variant_clear(ctypes.byref(value))

    def clear(self):
        self.lib.velmora_collection_clear(self.handle)

    def close(self):
        if self.handle:
            self.lib.velmora_collection_free(self.handle)
            self.handle = None


def from_variant(v):
    if v.type == VT_BOOLEAN:
        return v.boolean  # -1 or 0, as the control gives it
    if v.type == VT_INTEGER:
        return v.integer
    if v.type == VT_LONG:
        return v.long_value
    if v.type == VT_STRING:
        return v.string.decode(errors="replace")
    if v.type == VT_STRING_ARRAY:
        return [v.strings[i].decode(errors="replace") for i in range(v.string_count)]
    return None


def to_variant(value):
    """Python value -> Variant: bool, int (Long), str, Collection; (type, value) pairs choose the type."""
    v = Variant()
    kind, value = value if isinstance(value, tuple) else (None, value)
    if isinstance(value, Collection):
        v.type, v.collection = VT_COLLECTION, value.handle
    elif kind == VT_BOOLEAN or isinstance(value, bool):
        v.type, v.boolean = VT_BOOLEAN, TRUE if value else 0
    elif kind == VT_INTEGER:
        v.type, v.integer = VT_INTEGER, value
    elif isinstance(value, int):
        v.type, v.long_value = VT_LONG, value
    elif isinstance(value, str):
        v.type, v.string = VT_STRING, value.encode()
    return v


class Control:
    """One Velmora control with its own event loop; events are collected in `events`."""

    def __init__(self, lib):
        self.lib = lib
        self.handle = lib.velmora_create()
        if not self.handle:
            raise MemoryError("velmora_create")
        self.events = []       # (name, args...) in the order they came
        self.dispatched = []   # (dispid, [args]) from the handler by dispatch id
        self.on_event = None   # called with each event as it comes, inside the callback
        self._callbacks = Events(
            None,
            VOID_CB(lambda _: self._event(("ClosingSession",))),
            VOID_CB(lambda _: self._event(("Finished",))),
            VOID_CB(lambda _: self._event(("StartBurning",))),
            PROGRESS_CB(lambda _, percent: self._event(("BurnProgress", percent))),
            ERROR_CB(lambda _, number, text: self._event(("Error", number, text.decode(errors="replace")))),
        )
        lib.velmora_set_events(self.handle, ctypes.byref(self._callbacks))
        self._handler = HANDLER_CB(self._on_dispatch)
        lib.velmora_set_event_handler(self.handle, self._handler, None)

    def _event(self, event):
        self.events.append(event)
        if self.on_event:
            self.on_event(event)

    def _on_dispatch(self, _context, dispid, args, count):
        self.dispatched.append((dispid, [from_variant(args[i]) for i in range(count)]))

    def close(self):
        if self.handle:
            self.lib.velmora_destroy(self.handle)
            self.handle = None

    def take_events(self):
        events, self.events = self.events, []
        return events

    def _call(self, name, *args, result=None):
        status = getattr(self.lib, "velmora_" + name)(self.handle, *args, *([ctypes.byref(result)] if result is not None else []))
        if status:
            raise self.last_error(status)
        return result.value if result is not None else None

    def last_error(self, status):
        """The failure of the last call on this control, as the library keeps it."""
        number = self.lib.velmora_last_error_number(self.handle) or status
        return VelmoraError(number, self.lib.velmora_last_error_message(self.handle).decode(errors="replace"))

    def _long(self, name, *args):
        return self._call(name, *args, result=ctypes.c_int32())

    def _bool(self, name, *args):
        return self._call(name, *args, result=ctypes.c_int16())

    # --- members of the control ---
    def init(self): return self._long("init")
    def deinit(self): return self._long("deinit")
    def file_add(self, path): return self._bool("file_add", encode(path))
    def file_remove(self, iso_path): return self._bool("file_remove", encode(iso_path))
    def folder_add(self, path, disc_dir): return self._bool("folder_add", encode(path), encode(disc_dir))
    def file_add_at(self, path, disc_dir): return self._bool("file_add_at", encode(path), encode(disc_dir))
    def files_count(self): return self._long("files_count")
    def is_drive_ready(self, drive): return self._bool("is_drive_ready", encode(drive))
    def is_empty_media(self, drive): return self._bool("is_empty_media", encode(drive))
    def is_cdr_writer(self, drive): return self._bool("is_cdr_writer", encode(drive))
    def is_drive_opened(self, drive): return self._bool("is_drive_opened", encode(drive))
    def disk_size(self, drive): return self._long("disk_size", encode(drive))
    def disk_capacity(self, drive): return self._long("disk_capacity", encode(drive))
    def open_drive(self, drive): return self._long("open_drive", encode(drive))
    def close_drive(self, drive): return self._long("close_drive", encode(drive))
    def close_session(self, drive, finalize=False):
        return self._long("close_session", encode(drive), TRUE if finalize else 0)
    def blank(self, drive, full=False): return self._call("blank", encode(drive), TRUE if full else 0)

    def last_burn_problem(self): return self._text("last_burn_problem")
    def last_file_problem(self): return self._text("last_file_problem")
    def set_joliet(self, value): return self._call("set_joliet", TRUE if value else 0)
    def set_player_safe(self, value): return self._call("set_player_safe", TRUE if value else 0)
    def busy(self): return self._bool("busy")

    def _text(self, name):
        text = ctypes.c_void_p()
        self._call(name, ctypes.byref(text))
        try:
            return ctypes.string_at(text.value).decode(errors="replace")
        finally:
            self.lib.velmora_free(text)

    def get_cds_x(self): return self._long("get_cds_x")
    def get_speeds_x(self, drive): return self._long("get_speeds_x", encode(drive))
    def get_speeds_x_val(self, index): return self._long("get_speeds_x_val", index)
    def get_cds(self, collection): return self._long("get_cds", collection.handle)
    def get_speeds(self, drive, collection): return self._long("get_speeds", encode(drive), collection.handle)
    def set_eject_after_write(self, value): return self._call("set_eject_after_write", TRUE if value else 0)
    def set_keep_earlier_sessions(self, value): return self._call("set_keep_earlier_sessions", TRUE if value else 0)
    def set_volume_id(self, value): return self._call("set_volume_id", encode(value))
    def set_system_id(self, value): return self._call("set_system_id", encode(value))
    def set_app_id(self, value): return self._call("set_app_id", encode(value))
    def set_publisher_id(self, value): return self._call("set_publisher_id", encode(value))
    def resize(self, width, height): return self._call("resize", width, height)
    def burn(self, drive, speed): return self._call("burn", encode(drive), speed)
    def cancel(self): return self._call("cancel")
    def run(self, timeout_ms): return self.lib.velmora_run(self.handle, timeout_ms)

    def files_get(self):
        names, count = ctypes.POINTER(ctypes.c_char_p)(), ctypes.c_int32()
        self._call("files_get", ctypes.byref(names), ctypes.byref(count))
        try:
            return [names[i].decode(errors="replace") for i in range(count.value)]
        finally:
            self.lib.velmora_free_strings(names, count.value)

    def get_cds_x_val(self, index):
        text = ctypes.c_void_p()
        self._call("get_cds_x_val", index, ctypes.byref(text))
        try:
            return ctypes.string_at(text.value).decode(errors="replace")
        finally:
            self.lib.velmora_free(text)

    def invoke(self, dispid, *args):
        values = (Variant * max(len(args), 1))(*[to_variant(a) for a in args])
        result = Variant()
        status = self.lib.velmora_invoke(self.handle, dispid, values, len(args), ctypes.byref(result))
        if status:
            raise self.last_error(status)
        try:
            return from_variant(result)
        finally:
            self.lib.velmora_variant_clear(ctypes.byref(result))

    # --- drives ---
    def attach_drive(self, letter, source):
        assigned = ctypes.create_string_buffer(1)
        self._call("attach_drive", encode(letter or "\0"), encode(source), assigned)
        return assigned.raw.decode()

    def detach_drive(self, letter): return self._call("detach_drive", encode(letter))
    def sim_create_disc(self, path, kind="cd-r", faults=""):
        return self._call("sim_create_disc", encode(path), encode(kind), encode(faults))


def dispatch_table(lib):
    count = ctypes.c_int32()
    entries = lib.velmora_dispatch_table(ctypes.byref(count))
    table = []
    for i in range(count.value):
        e = entries[i]
        args = [(e.args[j].name.decode(), e.args[j].type, bool(e.args[j].by_ref)) for j in range(e.arg_count)]
        table.append({"dispid": e.dispid, "interface": e.interface_id, "member": e.member.decode(),
                      "kind": e.kind, "result": e.result_type, "args": args})
    return table


def attach_demo_drives(control, folder):
    reader, writer, dvd = (os.path.join(folder, name) for name in ("reader.disc", "blank.disc", "dvd.disc"))
    control.sim_create_disc(reader, "cd-r", "refuse-page:page=2A,count=always")
    control.sim_create_disc(writer, "cd-r")
    control.sim_create_disc(dvd, "dvd")
    control.attach_drive("D", "sim:" + reader)
    control.attach_drive("E", "sim:" + writer)
    control.attach_drive("F", "sim:" + dvd)


def sample_files(folder):
    paths = []
    for name, size in (("first track.mp3", 300_000), ("second.wma", 123_456)):
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(b"\xff" * size)
        paths.append(path)
    return paths


def attempt(query, *args):
    """The control's answer, or the failure it raised instead."""
    try:
        return query(*args)
    except VelmoraError as failure:
        return failure


def write_speeds(control, letter):
    """GetSpeedsX and GetSpeedsXVal; a failure the control reports as an Error event is raised."""
    before = len(control.events)
    count = control.get_speeds_x(letter)
    errors = [e for e in control.events[before:] if e[0] == "Error"]
    if errors:
        _, number, text = errors[0]
        raise VelmoraError(number, text)
    return [control.get_speeds_x_val(i) for i in range(1, count + 1)]


def print_drive(entry, drive):
    """One drive's answers, one a line; the questions that failed together, with the failure."""
    print(f"  {entry}")
    yes = lambda v: str(v == TRUE)  # noqa: E731
    megabytes = lambda v: f"{v / 1e6:.1f} MB"  # noqa: E731
    items = (("ready", "ready", yes), ("blank", "empty", yes), ("tray open", "opened", yes),
             ("capacity", "capacity", megabytes), ("in use", "size", megabytes),
             ("write speeds (kB/s)", "speeds", lambda v: ", ".join(map(str, v))))
    failed = {}
    for label, key, text in items:
        value = drive[key]
        if isinstance(value, VelmoraError):
            failed.setdefault((value.number, value.message), []).append(label)
        else:
            print(f"    {label}: {text(value)}")
    for (number, message), labels in failed.items():
        print(f"    cannot tell {', '.join(labels)}: {message} (failure {number})")


def drive_report(control, letter):
    """Every question about one drive, each answered or failed on its own."""
    queries = (("ready", control.is_drive_ready), ("empty", control.is_empty_media),
               ("capacity", control.disk_capacity), ("size", control.disk_size),
               ("opened", control.is_drive_opened))
    drive = {name: attempt(query, letter) for name, query in queries}
    drive["speeds"] = attempt(write_speeds, control, letter)
    return drive


def report(control, files):
    """Runs the host's side of a session and returns what it saw, printing it too."""
    seen = {"init": control.init(), "init_events": control.take_events()}
    print(f"Init: {seen['init']}" + "".join(f"  [{e}]" for e in seen["init_events"]))
    seen["added"] = [control.file_add(f) for f in files]
    seen["files"] = control.files_get()
    seen["count"] = control.files_count()
    print(f"files on the disc ({seen['count']}): {', '.join(seen['files'])}")
    count = control.get_cds_x()
    seen["writers"] = [control.get_cds_x_val(i) for i in range(1, count + 1)]
    print(f"CD writers: {count}")
    seen["drives"] = {}
    for entry in seen["writers"]:
        letter = entry[0]
        seen["drives"][letter] = drive_report(control, letter)
        print_drive(entry, seen["drives"][letter])
    seen["events"] = control.take_events()
    return seen


# What a burn's Error numbers beyond the writer's mean for the user.
OUTCOMES = {
    6: "the disc is closed, or holds a session a burn left open (close_session closes it)",
    19: "the files do not fit on the disc; nothing was written",
    20: "there were no files to burn",
    21: "stopped before anything was written; the disc is as it was",
    22: "a file changed while it was burnt; the disc holds it otherwise",
    23: "stopped: the session holds only what was sent",
}


def burn(control, letter, speed):
    """Burn returns at once; the burn runs in the control's event loop and reports through events.
    The loop runs empty once the burn has ended: its events are then all in."""
    before = len(control.events)
    control.burn(letter, speed)
    print(f"Burn({letter!r}, {speed}) returned; running the event loop ...")
    while control.run(100) == 0:
        pass
    events = control.events[before:]
    shown = [e for e in events if e[0] != "BurnProgress" or e[1] in (0, 100)]
    print("events: " + ", ".join(e[0] + (f" {e[1]}" if len(e) > 1 else "") for e in shown))
    failures = [e for e in events if e[0] == "Error" and e[1] != 18]
    if not failures and any(e[0] == "Finished" for e in events):
        print("outcome: burnt")
    elif failures:
        number = failures[0][1]
        print(f"outcome: error {number}: {OUTCOMES.get(number, failures[0][2])}; {control.last_burn_problem()}")
    return events


def check_demo(seen, files):
    entries = seen["writers"]
    drive = seen["drives"].get("E", {})
    dvd = seen["drives"].get("F", {})
    too_large = [dvd.get(name) for name in ("ready", "empty", "capacity", "size")]
    checks = [
        ("Init returns 0 without events", seen["init"] == 0 and not seen["init_events"]),
        ("every file is added", seen["added"] == [TRUE] * len(files)),
        ("the names are listed in order", seen["files"] == [os.path.basename(f) for f in files]),
        ("FilesCount counts them", seen["count"] == len(files)),
        ("the writers at E and F are listed, not the reader",
         len(entries) == 2 and entries[0].startswith("E: ") and entries[1].startswith("F: ")),
        ("the blank is ready and empty", drive.get("ready") == TRUE and drive.get("empty") == TRUE),
        ("an 80-minute blank holds 359849 blocks", drive.get("capacity") == 359849 * 2048),
        ("nothing is recorded on it", drive.get("size") == 0),
        ("the tray is closed", drive.get("opened") == 0),
        ("the drive lists write speeds", isinstance(drive.get("speeds"), list) and len(drive["speeds"]) > 0),
        ("the DVD's sizes fail with an overflow (6) for F alone",
         all(isinstance(v, VelmoraError) and v.number == 6 for v in too_large)),
        ("the drive with the DVD still lists its CD write speeds",
         isinstance(dvd.get("speeds"), list) and len(dvd["speeds"]) > 0),
        ("no Error events", not seen["events"]),
        ("the burn raised StartBurning, BurnProgress up to 100, ClosingSession and Finished, no Error",
         [e[0] for e in seen["burn"] if e[0] != "BurnProgress"] == ["StartBurning", "ClosingSession", "Finished"]
         and ("BurnProgress", 100) in seen["burn"]),
        ("the burnt disc holds the files", seen["size_after_burn"] > sum(os.path.getsize(f) for f in files)),
    ]
    failed = [what for what, ok in checks if not ok]
    for what in failed:
        print(f"CHECK FAILED: {what}", file=sys.stderr)
    return not failed


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--lib")
    parser.add_argument("--demo", action="store_true")
    parser.add_argument("--check", action="store_true")
    parser.add_argument("files", nargs="*")
    options = parser.parse_args()

    lib = load_library(options.lib)
    control = Control(lib)
    try:
        with tempfile.TemporaryDirectory(prefix="velmora-host-") as folder:
            if options.demo:
                attach_demo_drives(control, folder)
            files = options.files or (sample_files(folder) if options.demo else [])
            seen = report(control, files)
            if options.demo:
                control.set_eject_after_write(False)
                seen["burn"] = burn(control, "E", 65535)
                seen["size_after_burn"] = control.disk_size("E")
                print(f"in use on E after the burn: {seen['size_after_burn'] / 1e6:.1f} MB")
            if options.check:
                return 0 if check_demo(seen, files) else 1
    finally:
        control.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
