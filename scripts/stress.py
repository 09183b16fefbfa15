#!/usr/bin/env python3
"""Runs the test build's tests again and again beside busy loops, to find the
tests whose outcome depends on the machine's speed. See docs/architecture.md, "Tests".

Two ways:
  whole suite   every test as CTest runs it (the README's test command's run),
                `runs` times in a row;
  named tests   (`-R regex`, one or more) each test `copies` times at once,
                every copy with folders of its own, `runs` rounds.

Busy loops (`--busy K`) spin beside the tests the whole time; `--cpus 0,1`
confines the tests and the loops to those cores. Prints every run's outcome
with the machine's load, and ends non-zero when any run failed.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time


def load_text():
    one, five, _ = os.getloadavg()
    return f"load {one:.1f} (5 min {five:.1f})"


class BusyLoops:
    def __init__(self, count):
        self.count = count
        self.procs = []

    def __enter__(self):
        for _ in range(self.count):
            self.procs.append(subprocess.Popen(["sh", "-c", "while :; do :; done"]))
        return self

    def __exit__(self, *exc):
        for proc in self.procs:
            proc.kill()
        for proc in self.procs:
            proc.wait()


def ctest_tests(build, regexes):
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], check=True,
                         capture_output=True, text=True).stdout
    tests = json.loads(out)["tests"]
    chosen = []
    for test in tests:
        if any(re.search(r, test["name"]) for r in regexes) and test["name"] != "prepare_test_home":
            props = {p["name"]: p["value"] for p in test.get("properties", [])}
            chosen.append({"name": test["name"], "command": test["command"],
                           "env": props.get("ENVIRONMENT", []),
                           "cwd": props.get("WORKING_DIRECTORY", build)})
    return chosen


def copy_environment(test, build, scratch, copy):
    """The test's environment with its HOME, XDG and temporary folders and its
    runtime folder moved to folders of this copy's own."""
    home_root = os.path.join(os.path.abspath(build), "test-home")
    env = dict(os.environ)
    own_home = os.path.join(scratch, "home", str(copy))
    own_runtime = os.path.join(scratch, "run", str(copy))
    os.makedirs(own_runtime, mode=0o700, exist_ok=True)
    for item in test["env"]:
        key, _, value = item.partition("=")
        if value.startswith(home_root):
            value = own_home + value[len(home_root):]
            os.makedirs(value, exist_ok=True)
        elif key == "XDG_RUNTIME_DIR":
            value = os.path.join(own_runtime, os.path.basename(value))
            os.makedirs(value, mode=0o700, exist_ok=True)
        env[key] = value
    return env


def run_copies(args, tests):
    failures = 0
    for test in tests:
        passed = 0
        for round_ in range(args.runs):
            # A short folder: it holds the copies' sockets (107 bytes at most).
            scratch = tempfile.mkdtemp(prefix="tst-stress-", dir="/tmp")
            try:
                procs = []
                for copy in range(args.copies):
                    env = copy_environment(test, args.build, scratch, copy)
                    log = open(os.path.join(scratch, f"log-{copy}"), "w+")
                    procs.append((subprocess.Popen(test["command"], cwd=test["cwd"], env=env,
                                                   stdout=log, stderr=subprocess.STDOUT), log))
                round_failed = []
                for copy, (proc, log) in enumerate(procs):
                    try:
                        code = proc.wait(timeout=args.timeout)
                    except subprocess.TimeoutExpired:
                        proc.kill()
                        proc.wait()
                        code = "timeout"
                    if args.show:
                        log.seek(0)
                        print(f"--- {test['name']} copy {copy}:\n" + log.read(), end="")
                    if code == 0:
                        passed += 1
                    else:
                        log.seek(0)
                        text = log.read()
                        round_failed.append((copy, code, text))
                    log.close()
                print(f"{test['name']}: round {round_ + 1}/{args.runs}: "
                      f"{args.copies - len(round_failed)}/{args.copies} passed, {load_text()}", flush=True)
                for copy, code, text in round_failed:
                    print(f"--- copy {copy} ended with {code}; its failing lines:")
                    lines = [l for l in text.splitlines() if "FAIL" in l or "Loc:" in l or "ERROR" in l]
                    print("\n".join(lines[-20:] or text.splitlines()[-20:]))
            finally:
                shutil.rmtree(scratch, ignore_errors=True)
        total = args.runs * args.copies
        print(f"== {test['name']}: {passed}/{total} passed", flush=True)
        failures += total - passed
    return failures


def run_suite(args):
    failures = 0
    jobs = str(len(os.sched_getaffinity(0)))
    for run in range(args.runs):
        started = time.monotonic()
        code = subprocess.run(["ctest", "--test-dir", args.build, "--output-on-failure", "-j", jobs]
                              + args.ctest).returncode
        print(f"== suite run {run + 1}/{args.runs}: {'passed' if code == 0 else 'FAILED'} "
              f"in {time.monotonic() - started:.0f} s, {load_text()}", flush=True)
        failures += code != 0
    return failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("-n", "--runs", type=int, default=3, help="runs (rounds of copies) of each")
    parser.add_argument("-k", "--busy", type=int, default=0, help="busy loops beside the tests")
    parser.add_argument("-c", "--copies", type=int, default=6, help="copies of a named test at once")
    parser.add_argument("-R", "--regex", action="append", default=[], help="tests to run as copies")
    parser.add_argument("--cpus", help="cores to confine everything to (taskset's list: 0,1)")
    parser.add_argument("--timeout", type=int, default=300, help="seconds a copy may take")
    parser.add_argument("--show", action="store_true", help="print every copy's whole output")
    parser.add_argument("--build", default="build/test")
    parser.add_argument("ctest", nargs="*", help="further arguments of the whole suite's ctest run")
    args = parser.parse_args()
    if args.cpus:
        os.sched_setaffinity(0, {int(c) for c in args.cpus.split(",")})
    with BusyLoops(args.busy):
        if args.regex:
            tests = ctest_tests(args.build, args.regex)
            if not tests:
                sys.exit(f"no test matches {args.regex}")
            failures = run_copies(args, tests)
        else:
            failures = run_suite(args)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
