"""Both sides of a port link, from Python: libportlink over ctypes, standard library only.

A host serves a program's reads and writes of three 8-bit registers (0x378, 0x379,
0x37A), one access at a time::

    import signal
    import portlink

    registers = [0, 0x7F, 0]
    with portlink.Host("Port1") as host:
        signal.signal(signal.SIGTERM, lambda *_: host.stop())
        for access in host:
            if access.is_read:
                access.answer(registers[access.port_index])
            else:
                registers[access.port_index] = access.write_value
                access.answer()

A program makes the accesses::

    with portlink.Program("Port1", timeout_ms=2000) as program:
        program.write(portlink.DATA_PORT, 0x5A)
        assert program.read(portlink.DATA_PORT) == 0x5A

Failures raise :class:`Error`, with the library's result code and its text. The library
is found by PORTLINK_LIBRARY (a path), else beside the module's install, else by the
system's loader.
"""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from typing import Iterator, Optional

__all__ = [
    "Access", "Error", "Host", "Program", "library_version",
    "DATA_PORT", "STATUS_PORT", "CONTROL_PORT", "DEFAULT_PREFIX", "DEFAULT_ANSWER_TIMEOUT_MS",
    "INFINITE", "OK", "ERROR_INVALID_PARAMETER", "ERROR_BROKEN_PIPE", "ERROR_BUSY",
    "WAIT_TIMEOUT", "ERROR_CANCELLED", "ERROR_INVALID_STATE",
]

DEFAULT_PREFIX = "Port1"
DATA_PORT = 0x378
STATUS_PORT = 0x379
CONTROL_PORT = 0x37A
DEFAULT_ANSWER_TIMEOUT_MS = 1000000000
INFINITE = 0xFFFFFFFF

OK = 0
ERROR_FILE_NOT_FOUND = 2
ERROR_INVALID_HANDLE = 6
ERROR_INVALID_PARAMETER = 87
ERROR_BROKEN_PIPE = 109
ERROR_BUSY = 170
WAIT_TIMEOUT = 258
ERROR_CANCELLED = 1223
ERROR_INVALID_STATE = 5023

_READ = 0
_HOST_SLEEP_ONLY = 1
# How long one wait of a host lasts at most: Python runs its signal handlers between
# calls only, so a stop asked for by a signal is seen within this time.
_WAIT_SLICE_MS = 200


class Error(Exception):
    """A failure of the library: `code` is its result (the system's last-error code),
    `message` the library's text for it."""

    def __init__(self, code: int, message: str) -> None:
        super().__init__(f"{message} ({code})")
        self.code = code
        self.message = message


class _Direction(ctypes.Union):
    # is_write is the direction byte under a second name: a field read, as fast as any.
    _fields_ = [("direction", ctypes.c_uint8), ("is_write", ctypes.c_uint8)]


class Access(ctypes.Structure):
    """One access, as the host receives it: `port_index` (0, 1, 2 for 0x378, 0x379,
    0x37A), `is_read` (or `is_write`, 1 for a write, the faster to ask), and for a write
    `write_value`; `span` is the program's. Answer it
    with :meth:`answer`; the answer goes out when the host's loop goes on."""

    _anonymous_ = ("_direction",)
    _fields_ = [
        ("_direction", _Direction),
        ("port_index", ctypes.c_uint8),
        ("write_value", ctypes.c_uint8),
        ("read_value", ctypes.c_uint8),
        ("reserved", ctypes.c_uint8 * 4),
        ("span", ctypes.c_int64),
    ]

    @property
    def is_read(self) -> bool:
        return self.direction == _READ

    @property
    def port(self) -> int:
        """The register's address, 0x378 + port_index."""
        return DATA_PORT + self.port_index

    def answer(self, value: int = 0) -> None:
        """Answers the access; for a read, the program receives `value` (0 to 255). The
        answer goes out when the loop asks for the next access, or ends; an access the
        loop goes on from unanswered is answered with 0."""
        self.read_value = value


_library: Optional[ctypes.CDLL] = None


def _library_candidates() -> list:
    named = os.environ.get("PORTLINK_LIBRARY")
    if named:
        return [named]
    candidates = []
    try:
        from . import _installed  # written by the install, beside this file
        name = "portlink.dll" if sys.platform == "win32" else "libportlink.so.1"
        candidates.append(os.path.normpath(os.path.join(
            os.path.dirname(os.path.abspath(__file__)), _installed.LIBRARY_DIR, name)))
    except ImportError:
        pass
    found = ctypes.util.find_library("portlink")
    if found:
        candidates.append(found)
    candidates.append("portlink.dll" if sys.platform == "win32" else "libportlink.so.1")
    return candidates


def _load() -> ctypes.CDLL:
    global _library
    if _library is not None:
        return _library
    failures = []
    for candidate in _library_candidates():
        if os.path.isabs(candidate) and not os.path.exists(candidate):
            failures.append(f"{candidate}: no such file")
            continue
        try:
            library = ctypes.CDLL(candidate)
            break
        except OSError as error:
            failures.append(str(error))
    else:
        raise Error(ERROR_FILE_NOT_FOUND,
                    "cannot load libportlink (set PORTLINK_LIBRARY to its path): "
                    + "; ".join(failures))
    u32, handle_out = ctypes.c_uint32, ctypes.POINTER(ctypes.c_void_p)
    for name, argtypes, restype in [
        ("portlink_host_open", [ctypes.c_char_p, u32, handle_out], u32),
        ("portlink_host_answer", [ctypes.c_void_p, ctypes.POINTER(Access)], u32),
        ("portlink_host_request_stop", [ctypes.c_void_p], None),
        ("portlink_host_close", [ctypes.c_void_p], None),
        ("portlink_program_open", [ctypes.c_char_p, u32, handle_out], u32),
        ("portlink_program_close", [ctypes.c_void_p], None),
        ("portlink_message", [u32], ctypes.c_char_p),
        ("portlink_version", [], ctypes.c_char_p),
    ]:
        function = getattr(library, name)
        function.argtypes = argtypes
        function.restype = restype
    # The per-access calls get no argument types: they are passed ready-made ctypes
    # values, which ctypes hands on as they are instead of converting them every call.
    for name in ("portlink_host_answer_and_wait", "portlink_program_write",
                 "portlink_program_read"):
        getattr(library, name).restype = u32
    _library = library
    return library


def _error(library: ctypes.CDLL, code: int) -> Error:
    return Error(code, library.portlink_message(code).decode())


def _check_address(address: int) -> None:
    if not DATA_PORT <= address <= CONTROL_PORT:
        raise Error(ERROR_INVALID_PARAMETER, f"no register at {address:#x}: 0x378 to 0x37A")


def library_version() -> str:
    """The loaded library's version, "major.minor.patch"."""
    return _load().portlink_version().decode()


class Host:
    """The host's side of the link under `prefix`: claims the role (Error with
    ERROR_BUSY when another host has it) until :meth:`close`. Iterating gives each access
    in turn (one Access object, refilled for each); the loop ends once :meth:`stop` was
    called. With `sleep_only`, waits sleep at
    once instead of spinning briefly first."""

    def __init__(self, prefix: str = DEFAULT_PREFIX, *, sleep_only: bool = False) -> None:
        library = _load()
        handle = ctypes.c_void_p()
        result = library.portlink_host_open(
            prefix.encode(), _HOST_SLEEP_ONLY if sleep_only else 0, ctypes.byref(handle))
        if result != OK:
            raise _error(library, result)
        self._library = library
        self._handle: Optional[ctypes.c_void_p] = handle
        self.prefix = prefix

    def __enter__(self) -> "Host":
        return self

    def __exit__(self, *exception) -> None:
        self.close()

    def __iter__(self) -> Iterator[Access]:
        if self._handle is None:
            raise Error(ERROR_INVALID_HANDLE, "the host is closed")
        library, handle = self._library, self._handle
        answer_and_wait = library.portlink_host_answer_and_wait
        access = Access()
        pointer = ctypes.pointer(access)
        wait_slice = ctypes.c_uint32(_WAIT_SLICE_MS)
        handed_out = False
        try:
            while True:
                # Answers the access handed out before, then waits for the next one.
                result = answer_and_wait(handle, pointer, wait_slice)
                handed_out = False
                if result != OK:
                    if result == WAIT_TIMEOUT:
                        continue
                    if result == ERROR_CANCELLED:
                        return
                    raise _error(library, result)
                handed_out = True
                yield access
        finally:
            # A loop left (break, an exception) with an access handed out: its answer
            # still goes out, so the program is not left waiting for it.
            if handed_out and self._handle is not None:
                library.portlink_host_answer(handle, pointer)

    def stop(self) -> None:
        """Ends the loop over the accesses: safe from a signal handler. An access already
        there is handed out first; one that comes later stays for the next host."""
        if self._handle is not None:
            self._library.portlink_host_request_stop(self._handle)

    def close(self) -> None:
        """Lets go of the link and the role; closing again does nothing."""
        handle, self._handle = self._handle, None
        if handle is not None:
            self._library.portlink_host_close(handle)


class Program:
    """The program's side of the link under `prefix`: claims the role (Error with
    ERROR_BUSY when another program has it) until :meth:`close`. Each access waits up to
    `timeout_ms` for the host (Error with WAIT_TIMEOUT), and fails with ERROR_BROKEN_PIPE
    when a host that claimed its role is gone."""

    def __init__(self, prefix: str = DEFAULT_PREFIX, *,
                 timeout_ms: int = DEFAULT_ANSWER_TIMEOUT_MS) -> None:
        library = _load()
        handle = ctypes.c_void_p()
        result = library.portlink_program_open(prefix.encode(), timeout_ms, ctypes.byref(handle))
        if result != OK:
            raise _error(library, result)
        self._library = library
        self._handle: Optional[ctypes.c_void_p] = handle
        self._value = ctypes.c_uint8()
        self._value_pointer = ctypes.byref(self._value)
        self.prefix = prefix

    def __enter__(self) -> "Program":
        return self

    def __exit__(self, *exception) -> None:
        self.close()

    def _checked(self, result: int) -> None:
        if result != OK:
            raise _error(self._library, result)

    def _open_handle(self) -> ctypes.c_void_p:
        if self._handle is None:
            raise Error(ERROR_INVALID_HANDLE, "the program is closed")
        return self._handle

    def write(self, address: int, value: int) -> None:
        """Writes `value` (0 to 255) to the register at `address` (0x378 to 0x37A)."""
        _check_address(address)
        if not 0 <= value <= 255:
            raise Error(ERROR_INVALID_PARAMETER, "a register holds 0 to 255")
        self._checked(self._library.portlink_program_write(
            self._open_handle(), ctypes.c_uint16(address), ctypes.c_uint8(value)))

    def read(self, address: int) -> int:
        """Reads the register at `address` (0x378 to 0x37A): the host's answer."""
        _check_address(address)
        self._checked(self._library.portlink_program_read(
            self._open_handle(), ctypes.c_uint16(address), self._value_pointer))
        return self._value.value

    def close(self) -> None:
        """Lets go of the link and the role; closing again does nothing."""
        handle, self._handle = self._handle, None
        if handle is not None:
            self._library.portlink_program_close(handle)
