"""The runner of the Python test scripts. A script names its scenarios; CMake lists them
(`--list`) and registers each as a ctest of its own, which runs it alone (`--only NAME`). Run by
hand without --only, a script runs every scenario, each as it would run alone, and goes on after
a failure: each scenario says how it went, and a closing line counts them."""

import argparse
import contextlib
import re
import sys
import time
import traceback

SKIP_STATUS = 77  # the SKIP_RETURN_CODE of every scenario's ctest


class Skip(Exception):
    """A scenario that cannot run here (a program or a privilege it needs is missing): neither
    passed nor failed."""


def run(scenarios, argv, start=None, expected=()):
    """Runs `scenarios`, (name, test) pairs in their order, as the command line `argv` (without
    the program's name) says, and returns the script's exit status.

    `--list` prints the names, one a line, and runs nothing; `--only NAME` runs that one alone
    (given more than once, those). Every other argument is the script's own: `start(arguments)`
    is a context manager, entered afresh around each test, whose value the test is called with;
    without `start` the test gets the arguments. A test (or its start) fails by raising: an
    exception of `expected` is said by its message, any other with its traceback; Skip skips it.
    The status is 1 after any failure, 77 when every test that ran was skipped, else 0."""
    names = [name for name, _ in scenarios]
    for name in names:
        if not re.fullmatch(r"[a-z0-9_]+", name) or names.count(name) > 1:
            raise ValueError(f"scenario name {name!r} is not a lone snake_case word")
    parser = argparse.ArgumentParser(add_help=False, allow_abbrev=False)
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--only", action="append", default=[])
    options, arguments = parser.parse_known_args(argv)
    if options.list:
        print("\n".join(names))
        return 0
    unknown = [name for name in options.only if name not in names]
    if unknown:
        print(f"no scenario {', '.join(unknown)}; there are {', '.join(names)}", file=sys.stderr)
        return 2

    # What the scripts print comes in order with what their programs write on standard error.
    sys.stdout.reconfigure(line_buffering=True)
    counts = {"passed": 0, "failed": 0, "skipped": 0}
    for name, test in scenarios:
        if options.only and name not in options.only:
            continue
        started = time.monotonic()
        try:
            with start(arguments) if start else contextlib.nullcontext(arguments) as context:
                test(context)
        except Skip as reason:
            counts["skipped"] += 1
            print(f"SKIP: {name}: {reason}")
        except expected as failure:
            counts["failed"] += 1
            print(f"FAIL: {name}: {failure}")
        except Exception:  # noqa: BLE001 -- a fault in one scenario must not hide the others
            counts["failed"] += 1
            print(f"FAIL: {name}: {traceback.format_exc().rstrip()}")
        else:
            counts["passed"] += 1
            print(f"ok: {name} ({time.monotonic() - started:.1f} s)")
    print(f"scenarios: {counts['passed']} passed, {counts['failed']} failed, {counts['skipped']} skipped")
    if counts["failed"]:
        return 1
    return SKIP_STATUS if counts["skipped"] and not counts["passed"] else 0
