#!/usr/bin/env python3
"""The installed Python module portlink, as a host author uses it: its program side
against port-host, its host side serving port-bench (both real processes beside this
one), and its errors: busy, time-out, stop, a library that cannot be had.

    python-module-test.py WORK_DIR SOURCE_DIR

WORK_DIR holds the install (prefix/) and the files libdir and pythondir that name where
it put the library and the module (tests/install/install-and-build-examples).
"""
import json
import os
import signal
import subprocess
import sys
import threading
import time
import unittest

WORK, SOURCE = sys.argv[1], sys.argv[2]


def installed(name):
    with open(os.path.join(WORK, name)) as named:
        return named.read().strip()


PYTHON_DIR = installed("pythondir")
sys.path.insert(0, PYTHON_DIR)
import portlink  # noqa: E402  (from the install, found above)

BIN = os.path.join(WORK, "prefix", "bin")


def prefix(name):
    return f"PyModule{os.getpid()}{name}"


class PortHost:
    """port-host on a link of its own, stopped by its pid."""

    def __init__(self, link):
        self.process = subprocess.Popen([os.path.join(BIN, "port-host"), "--prefix", link],
                                        stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                                        text=True)
        line = self.process.stdout.readline()
        if line != f"port-host: serving {link}\n":
            self.stop()
            raise RuntimeError(f"port-host did not start: {line!r}")

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(timeout=30)
        self.process.stdout.close()
        return status


class ModuleTest(unittest.TestCase):
    def test_module_comes_from_the_install(self):
        self.assertTrue(portlink.__file__.startswith(PYTHON_DIR), portlink.__file__)
        self.assertRegex(portlink.library_version(), r"^\d+\.\d+\.\d+$")

    def test_program_reads_what_it_wrote_to_port_host(self):
        link = prefix("program")
        host = PortHost(link)
        try:
            with portlink.Program(link, timeout_ms=5000) as program:
                self.assertEqual(program.read(portlink.STATUS_PORT), 0x7F)
                for value in (0x00, 0x5A, 0xFF):
                    program.write(portlink.DATA_PORT, value)
                    self.assertEqual(program.read(portlink.DATA_PORT), value)
                program.write(portlink.CONTROL_PORT, 0x0C)
                self.assertEqual(program.read(portlink.CONTROL_PORT), 0x0C)
                for bad in (lambda: program.read(0x377), lambda: program.write(0x37B, 1),
                            lambda: program.write(portlink.DATA_PORT, 256)):
                    with self.assertRaises(portlink.Error) as raised:
                        bad()
                    self.assertEqual(raised.exception.code, portlink.ERROR_INVALID_PARAMETER)
                with self.assertRaises(portlink.Error) as raised:
                    portlink.Program(link)
                self.assertEqual(raised.exception.code, portlink.ERROR_BUSY)
            program.close()  # again: nothing
        finally:
            self.assertEqual(host.stop(), 0)

    def test_program_without_a_host_times_out(self):
        with portlink.Program(prefix("nohost"), timeout_ms=300) as program:
            start = time.monotonic()
            with self.assertRaises(portlink.Error) as raised:
                program.write(portlink.DATA_PORT, 1)
            self.assertEqual(raised.exception.code, portlink.WAIT_TIMEOUT)
            self.assertIn("timed out", str(raised.exception))
            self.assertLess(time.monotonic() - start, 10)

    def test_host_serves_every_access_of_a_port_bench_run(self):
        link = prefix("host")
        accesses = 3000
        registers = [0, 0x7F, 0]
        served = {"reads": 0, "writes": 0}
        with portlink.Host(link) as host:
            with self.assertRaises(portlink.Error) as raised:
                portlink.Host(link)
            self.assertEqual(raised.exception.code, portlink.ERROR_BUSY)
            bench = subprocess.Popen(
                [os.path.join(BIN, "port-bench"), "--prefix", link, "--accesses", str(accesses),
                 "--json", "-", "--no-wait"], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                text=True)
            output = []

            def stop_when_done():
                output.append(bench.communicate(timeout=300)[0])
                host.stop()  # from another thread: safe

            waiter = threading.Thread(target=stop_when_done)
            waiter.start()
            for access in host:
                if access.is_read:
                    served["reads"] += 1
                    access.answer(registers[access.port_index])
                else:
                    served["writes"] += 1
                    registers[access.port_index] = access.write_value
                    access.answer()
            waiter.join()
        self.assertEqual(bench.returncode, 0, output)
        phases = json.loads(output[0])["runs"][0]["phases"]
        self.assertEqual([p["accesses"] for p in phases], [accesses] * 3 + [3 * accesses])
        # pd-read and every third access of "all" read; what was written reads back.
        self.assertEqual(served, {"reads": 2 * accesses, "writes": 4 * accesses})

    def test_stop_from_a_signal_handler_ends_the_loop(self):
        with portlink.Host(prefix("signal")) as host:
            previous = signal.signal(signal.SIGALRM, lambda *_: host.stop())
            try:
                signal.setitimer(signal.ITIMER_REAL, 0.3)
                start = time.monotonic()
                self.assertEqual(list(host), [])
                self.assertLess(time.monotonic() - start, 5)
            finally:
                signal.setitimer(signal.ITIMER_REAL, 0)
                signal.signal(signal.SIGALRM, previous)

    def test_library_that_cannot_be_loaded_is_one_line_of_the_example(self):
        missing = os.path.join(WORK, "no-such-libportlink.so.1")
        example = subprocess.run(
            [sys.executable, os.path.join(SOURCE, "examples", "python-host", "python_host.py"),
             "--library", missing, prefix("missing")],
            capture_output=True, text=True, timeout=60,
            env=dict(os.environ, PYTHONPATH=PYTHON_DIR))
        self.assertEqual(example.returncode, 1)
        self.assertEqual(example.stdout, "")
        lines = example.stderr.splitlines()
        self.assertEqual(len(lines), 1, example.stderr)
        self.assertIn("cannot load libportlink", lines[0])
        self.assertIn("(2)", lines[0])

    def test_example_without_the_module_says_so_in_one_line(self):
        example = subprocess.run(
            [sys.executable, "-S", os.path.join(SOURCE, "examples", "python-host",
                                                "python_host.py")],
            capture_output=True, text=True, timeout=60,
            env={k: v for k, v in os.environ.items() if k != "PYTHONPATH"})
        self.assertEqual(example.returncode, 1)
        self.assertEqual(len(example.stderr.splitlines()), 1, example.stderr)
        self.assertIn("portlink module is not installed", example.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
