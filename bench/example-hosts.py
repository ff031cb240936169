#!/usr/bin/env python3
"""Rates of port-bench against the example hosts and the bundled one, in one run.

    example-hosts.py PREFIX_DIR EXAMPLES_DIR PYTHON_HOST CTYPES_HOST [--rounds N]
                     [--accesses N]

PREFIX_DIR holds an install (bin/port-bench, bin/port-host, libportlink, the portlink
module), EXAMPLES_DIR the c-host builds (c-host-shared/c-host) and the files libdir and
pythondir that name where the install put the library and the module. PYTHON_HOST is the
example host on the portlink module, CTYPES_HOST the same host written by hand on ctypes.
Every host serves the same port-bench run once per round, the hosts taking turns, and each
figure is the median of its rounds; the reference for the ratios is the C host whose waits
only sleep, the way a host written from the protocol's description alone waits. The
module's host is also set against the hand-written one (target: at least 0.8x).
"""
import argparse
import json
import os
import signal
import statistics
import subprocess
import sys

LINK = "ExampleHostsBench"


def serve_one_run(host_argv, bench_argv, environment):
    """Starts the host, runs port-bench against it, stops the host by its pid."""
    host = subprocess.Popen(host_argv, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                            text=True, env=environment)
    try:
        line = host.stdout.readline()
        if "serving" not in line:
            raise RuntimeError(f"{host_argv[0]} did not start: {line!r}")
        result = subprocess.run(bench_argv, capture_output=True, text=True, check=True,
                                stdin=subprocess.DEVNULL, timeout=600)
    finally:
        host.send_signal(signal.SIGTERM)
        host.wait(timeout=30)
    phases = json.loads(result.stdout)["runs"][0]["phases"]
    return sum(p["accesses"] for p in phases) / sum(p["seconds"] for p in phases)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("prefix_dir")
    parser.add_argument("examples_dir")
    parser.add_argument("python_host")
    parser.add_argument("ctypes_host")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--accesses", type=int, default=100000)
    arguments = parser.parse_args()

    def installed(name):
        with open(os.path.join(arguments.examples_dir, name)) as named:
            return named.read().strip()

    library = os.path.join(installed("libdir"), "libportlink.so.1")
    environment = dict(os.environ, PYTHONPATH=installed("pythondir"))
    c_host = os.path.join(arguments.examples_dir, "c-host-shared", "c-host")
    python = [sys.executable, arguments.python_host, "--library", library]
    by_hand = [sys.executable, arguments.ctypes_host, "--library", library]
    hosts = [
        ("port-host (bundled, C++)", [os.path.join(arguments.prefix_dir, "bin", "port-host"),
                                      "--prefix", LINK]),
        ("c-host (libportlink)", [c_host, LINK]),
        ("c-host, waits only sleep", [c_host, "--sleep-only", LINK]),
        ("python-host (portlink module)", python + [LINK]),
        ("python, ctypes by hand", by_hand + [LINK]),
        ("python-host, waits only sleep", python + ["--sleep-only", LINK]),
    ]
    bench = [os.path.join(arguments.prefix_dir, "bin", "port-bench"), "--prefix", LINK,
             "--accesses", str(arguments.accesses), "--json", "-", "--no-wait"]

    rates = {name: [] for name, _ in hosts}
    for _ in range(arguments.rounds):
        for name, argv in hosts:
            rates[name].append(serve_one_run(argv, bench, environment))
    medians = {name: statistics.median(values) for name, values in rates.items()}
    reference = medians["c-host, waits only sleep"]

    print(f"port-bench, 4 phases of {arguments.accesses} iterations, median of "
          f"{arguments.rounds} rounds; ratio to the C host whose waits only sleep")
    print(f"{'host':32} {'accesses/s':>12} {'ratio':>7}")
    for name, _ in hosts:
        print(f"{name:32} {medians[name]:12.0f} {medians[name] / reference:7.2f}")
    module_ratio = medians["python-host (portlink module)"] / medians["python, ctypes by hand"]
    print(f"portlink module / ctypes by hand: {module_ratio:.2f}x (target: at least 0.80x)")


if __name__ == "__main__":
    sys.exit(main())
