#!/usr/bin/env python3
"""aa_comparisons.py COMPARE-RESULTS RESULT.json...: the false alarms of compare-results.

The results are of one build, taken one after the other. Each result is compared with the
next (A/A) as compare-results would, taking the runs and then blocks of intervals as the
samples, and the share of the comparisons that call a figure faster or slower, and that fail
the gate --fail-if-slower at the noise threshold, is printed. Then the same for samples drawn
independently from one log-normal distribution, which is the test's own rate, apart from
the machine's drift between two sets of runs."""
import argparse
import importlib.machinery
import random
import statistics
import sys
import types


def load_script(path):
    # The script has no .py name, so it is loaded as a module by its path.
    loader = importlib.machinery.SourceFileLoader("compare_results", path)
    module = types.ModuleType("compare_results")
    module.__file__ = path
    loader.exec_module(module)
    return module


def settings(compare, samples):
    args = compare.parse_arguments(["--samples", samples, "--fail-if-slower", "1", "a", "b"])
    args.allow = list(compare.DIFFERENCES)  # the machine is the same; the host pid is not
    return args


def tally(compare, pairs, args):
    tests = changed = failed = comparisons = 0
    by_figure = {}
    for a, b in pairs:
        comparison = compare.compare(a, b, args)
        comparisons += 1
        for row in comparison["rows"]:
            tests += 1
            said = row["verdict"] in ("faster", "slower")
            changed += said
            counts = by_figure.setdefault(row["figure"], [0, 0])
            counts[0] += said
            counts[1] += 1
        failed += comparison["gate"]["failed"]
    return comparisons, tests, changed, failed, by_figure


def report(label, counts):
    comparisons, tests, changed, failed, by_figure = counts
    figures = ", ".join(f"{figure} {100 * said / total:.1f}%" for figure, (said, total) in by_figure.items())
    print(f"| {label} | {comparisons} | {tests} | {changed} ({100 * changed / max(tests, 1):.1f}%: {figures}) | "
          f"{failed} ({100 * failed / max(comparisons, 1):.1f}%) |")


def lag_one_correlation(values):
    mean = sum(values) / len(values)
    centred = [v - mean for v in values]
    power = sum(c * c for c in centred)
    return sum(x * y for x, y in zip(centred, centred[1:])) / power if power else 0.0


def interval_correlations(results, block):
    """The median over the phases of all runs of the lag-1 autocorrelation of the intervals'
    rates, of single intervals and of blocks of `block`."""
    singles, blocks = [], []
    for result in results:
        for run in result["runs"]:
            for phase in run["phases"]:
                rates = [i["accesses"] / i["seconds"] for i in phase.get("intervals", [])[:-1]]
                if len(rates) >= 4:
                    singles.append(lag_one_correlation(rates))
                grouped = [sum(rates[i:i + block]) / block for i in range(0, len(rates) - block + 1, block)]
                if len(grouped) >= 4:
                    blocks.append(lag_one_correlation(grouped))
    def median(values):
        return statistics.median(values) if values else float("nan")

    return median(singles), median(blocks)


def synthetic(compare, count, runs, phases, spread, seed):
    """Results whose runs' rates are independent draws from one distribution."""
    rng = random.Random(seed)

    def one():
        runs_of = [{"run": r + 1, "phases": [{"phase": f"phase{p}", "rate": rng.lognormvariate(13.8, spread)}
                                              for p in range(phases)]} for r in range(runs)]
        return {"program": "port-bench", "runs": runs_of}

    return [(one(), one()) for _ in range(count)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("script")
    parser.add_argument("results", nargs="*")
    parser.add_argument("--synthetic", type=int, default=2000, help="synthetic A/A comparisons")
    options = parser.parse_args()
    compare = load_script(options.script)
    print("| samples | A/A comparisons | figures tested | said faster or slower | failed --fail-if-slower 1 |")
    print("|---|---|---|---|---|")
    if options.results:
        results = [compare.load(path) for path in options.results]
        pairs = list(zip(results, results[1:]))
        runs = len(results[0]["runs"])
        report(f"the runs ({runs} a side), measured", tally(compare, pairs, settings(compare, "runs")))
        report(f"blocks of {compare.BLOCK_INTERVALS} intervals, measured",
               tally(compare, pairs, settings(compare, "intervals")))
        phases = len(results[0]["runs"][0]["phases"])
        single, blocked = interval_correlations(results, compare.BLOCK_INTERVALS)
        print(f"lag-1 autocorrelation of the intervals' rates within a phase (median): {single:.2f}, "
              f"of blocks of {compare.BLOCK_INTERVALS}: {blocked:.2f}")
    else:
        runs, phases = 5, 4
    pairs = synthetic(compare, options.synthetic, runs, phases, 0.1, seed=1)
    report(f"independent draws ({runs} a side, {phases} phases)", tally(compare, pairs, settings(compare, "runs")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
