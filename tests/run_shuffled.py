#!/usr/bin/env python3
"""Runs every test program of a build once, whole, with its tests in a shuffled order.

Usage: run_shuffled.py BUILD_DIR [--seed N] [--only REGEX]

ctest runs each test in a process of its own, so a test that leans on what an earlier test of
the same program left behind (a static, a registered type, a file, an environment variable)
passes there by luck. Here each program runs all its tests in one process, in the order of
--gtest_shuffle, with the environment ctest gives it. Programs that may run beside others run
two at a time, the others alone. Prints one line per program and, for a failing one, its
failed tests and the seed that reproduces the order; ends with 1 when any program failed.
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

TIMEOUT_S = 1200


def programs(build_dir):
    with open(os.path.join(build_dir, "test-programs.tsv"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 4:
                name, path, unsigned, serial = fields
                yield name, path, unsigned.upper() in ("TRUE", "ON", "1"), serial == "TRUE"


def run(program, seed):
    name, path, unsigned, _ = program
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.pop("ZARQ_UPDATE_ALLOW_UNSIGNED", None)
    if unsigned:
        env["ZARQ_UPDATE_ALLOW_UNSIGNED"] = "1"
    with tempfile.TemporaryDirectory(prefix="zarq-shuffled-") as cwd:
        try:
            done = subprocess.run(
                [path, "--gtest_shuffle", f"--gtest_random_seed={seed}", "--gtest_brief=1"],
                cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                timeout=TIMEOUT_S)
        except subprocess.TimeoutExpired:
            return name, False, f"no end within {TIMEOUT_S} s"
    out = done.stdout.decode("utf-8", "replace")
    failed = sorted(set(re.findall(r"^\[  FAILED  \] (\S+\.\S+)", out, re.MULTILINE)))
    if done.returncode == 0:
        return name, True, ""
    detail = "\n".join("    " + t for t in failed) or out[-3000:]
    return name, False, f"exit {done.returncode}\n{detail}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--seed", type=int, default=random.randint(1, 99999))
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    chosen = [p for p in programs(args.build_dir) if re.search(args.only, p[0])]
    together = [p for p in chosen if not p[3]]
    alone = [p for p in chosen if p[3]]
    with ThreadPoolExecutor(max_workers=2) as pool:
        results = list(pool.map(lambda p: run(p, args.seed), together))
    results += [run(p, args.seed) for p in alone]
    failures = 0
    for name, ok, detail in results:
        print(f"{name}: {'passed' if ok else 'FAILED ' + detail}")
        failures += not ok
    print(f"seed {args.seed}: {len(results) - failures} of {len(results)} programs passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
