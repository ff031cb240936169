#!/usr/bin/env python3
"""A port host in Python, on the portlink module (libportlink over ctypes).

    python_host.py [--library PATH] [--sleep-only] [PREFIX]

Serves the link under PREFIX (default Port1) with the bundled host's register model until
SIGINT, SIGTERM or SIGHUP. The library's waits spin briefly before they sleep, which is
what lets a host in Python keep up with the program: --sleep-only turns that off.
"""
import argparse
import os
import signal
import sys

IDLE_STATUS = 0x7F


def serve(host):
    """Serves accesses until a stop is requested: data and control read back what was
    last written to them, status always reads idle."""
    registers = [0, IDLE_STATUS, 0]
    for access in host:
        index = access.port_index
        if index > 2:  # no such register: reads give 0, writes go nowhere
            access.answer(0)
        elif access.is_write:  # the direction byte itself: cheaper than is_read
            if index != 1:  # status always reads idle, whatever is written to it
                registers[index] = access.write_value
            access.answer()
        else:
            access.answer(registers[index])


def main():
    parser = argparse.ArgumentParser(description="A port host in Python on libportlink.")
    parser.add_argument("--library", help="the libportlink shared library to load")
    parser.add_argument("--sleep-only", action="store_true",
                        help="waits sleep at once, without spinning first")
    parser.add_argument("prefix", nargs="?", default="Port1", help="the link's prefix")
    arguments = parser.parse_args()
    if arguments.library:
        os.environ["PORTLINK_LIBRARY"] = arguments.library
    try:
        import portlink
    except ImportError as error:
        print(f"python-host: the portlink module is not installed where Python looks "
              f"(set PYTHONPATH to its folder): {error}", file=sys.stderr)
        return 1

    try:
        host = portlink.Host(arguments.prefix, sleep_only=arguments.sleep_only)
    except portlink.Error as error:
        print(f"python-host: cannot serve {arguments.prefix}: {error}", file=sys.stderr)
        return 1
    with host:
        for stop_signal in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(stop_signal, lambda *_: host.stop())
        print(f"python-host: serving {arguments.prefix}", flush=True)
        try:
            serve(host)
        except portlink.Error as error:
            print(f"python-host: {error}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
