#!/usr/bin/env python3
"""The Python host written by hand on ctypes, without the portlink module: the reference
that bench/example-hosts.py measures the module's host (examples/python-host) against.

    ctypes_host.py [--library PATH] [--sleep-only] [PREFIX]

Serves the link under PREFIX (default Port1) with the bundled host's register model until
SIGINT, SIGTERM or SIGHUP. The library's waits spin briefly before they sleep, which is
what lets a host in Python keep up with the program: --sleep-only turns that off.
"""
import argparse
import ctypes
import ctypes.util
import signal
import sys

OK = 0
WAIT_TIMEOUT = 258
CANCELLED = 1223
HOST_SLEEP_ONLY = 1
WRITE = 1
IDLE_STATUS = 0x7F
# How long one wait lasts at most: Python runs its signal handlers between calls only.
WAIT_SLICE_MS = 200


class Access(ctypes.Structure):
    """portlink_access: one access, as the link's record holds it."""
    _fields_ = [
        ("direction", ctypes.c_uint8),
        ("port_index", ctypes.c_uint8),
        ("write_value", ctypes.c_uint8),
        ("read_value", ctypes.c_uint8),
        ("reserved", ctypes.c_uint8 * 4),
        ("span", ctypes.c_int64),
    ]


def load_library(path):
    library = ctypes.CDLL(path or ctypes.util.find_library("portlink") or "libportlink.so.1")
    library.portlink_host_open.argtypes = [
        ctypes.c_char_p, ctypes.c_uint32, ctypes.POINTER(ctypes.c_void_p)]
    library.portlink_host_open.restype = ctypes.c_uint32
    # No argtypes here: the loop passes ready-made ctypes values, which ctypes hands on
    # as they are, where declared argument types would convert them on every call.
    library.portlink_host_answer_and_wait.restype = ctypes.c_uint32
    library.portlink_host_request_stop.argtypes = [ctypes.c_void_p]
    library.portlink_host_request_stop.restype = None
    library.portlink_host_close.argtypes = [ctypes.c_void_p]
    library.portlink_host_close.restype = None
    library.portlink_message.argtypes = [ctypes.c_uint32]
    library.portlink_message.restype = ctypes.c_char_p
    return library


def serve(library, host):
    """Serves accesses until a stop is requested; returns the result that ended it."""
    registers = [0, IDLE_STATUS, 0]
    access = Access()
    access_pointer = ctypes.pointer(access)
    wait_slice = ctypes.c_uint32(WAIT_SLICE_MS)
    answer_and_wait = library.portlink_host_answer_and_wait
    while True:
        # Answers the access before (its read_value), then waits for the next one.
        result = answer_and_wait(host, access_pointer, wait_slice)
        if result != OK:
            if result == WAIT_TIMEOUT:
                continue
            return result
        index = access.port_index
        if index > 2:  # no such register: reads give 0, writes go nowhere
            access.read_value = 0
        elif access.direction == WRITE:
            if index != 1:  # status always reads idle, whatever is written to it
                registers[index] = access.write_value
        else:
            access.read_value = registers[index]


def main():
    parser = argparse.ArgumentParser(description="A port host in Python on libportlink.")
    parser.add_argument("--library", help="the libportlink shared library to load")
    parser.add_argument("--sleep-only", action="store_true",
                        help="waits sleep at once, without spinning first")
    parser.add_argument("prefix", nargs="?", default="Port1", help="the link's prefix")
    arguments = parser.parse_args()

    library = load_library(arguments.library)
    host = ctypes.c_void_p()
    flags = HOST_SLEEP_ONLY if arguments.sleep_only else 0
    opened = library.portlink_host_open(arguments.prefix.encode(), flags, ctypes.byref(host))
    if opened != OK:
        print(f"ctypes-host: cannot serve {arguments.prefix}: "
              f"{library.portlink_message(opened).decode()} ({opened})", file=sys.stderr)
        return 1

    def request_stop(signal_number, frame):
        library.portlink_host_request_stop(host)

    for stop_signal in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(stop_signal, request_stop)
    print(f"ctypes-host: serving {arguments.prefix}", flush=True)
    try:
        result = serve(library, host)
    finally:
        library.portlink_host_close(host)
    if result != CANCELLED:
        print(f"ctypes-host: {library.portlink_message(result).decode()} ({result})",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
