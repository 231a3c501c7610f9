#!/usr/bin/env python3
"""The set-up script's JOBS variable.

A copy of ./run runs "tests" against stand-ins of dpkg-query, nproc, cmake and
ctest that record how they were called, so nothing is installed or built.

    check_jobs.py RUN_SCRIPT
"""

import os
import shutil
import stat
import subprocess
import sys
import tempfile

STUBS = {
    # Every package counts as installed: apt-get must not be reached.
    "dpkg-query": 'for p in "$@"; do case "$p" in -*) ;; *) echo "$p install ok installed";; esac; done\n',
    "apt-get": "echo apt-get was called >&2; exit 99\n",
    "nproc": "echo 6\n",
    "cmake": ('echo "cmake $*" >> "$CALLS"\n'
              'while [ $# -gt 0 ]; do [ "$1" = -B ] && mkdir -p "$2"; shift; done\n'),
    "ctest": 'echo "ctest $*" >> "$CALLS"\n',
}


def run(script_dir, stubs, calls, jobs, *arguments):
    env = dict(os.environ, PATH=stubs + os.pathsep + os.environ["PATH"], CALLS=calls)
    env.pop("JOBS", None)
    if jobs is not None:
        env["JOBS"] = jobs
    if os.path.exists(calls):
        os.remove(calls)
    done = subprocess.run([os.path.join(script_dir, "run"), *arguments], env=env, capture_output=True, text=True)
    recorded = open(calls).read().splitlines() if os.path.exists(calls) else []
    return done, recorded


def main():
    with tempfile.TemporaryDirectory() as root:
        script_dir = os.path.join(root, "tree")
        stubs = os.path.join(root, "stubs")
        os.makedirs(script_dir)
        os.makedirs(stubs)
        shutil.copy(sys.argv[1], os.path.join(script_dir, "run"))
        for name, body in STUBS.items():
            path = os.path.join(stubs, name)
            with open(path, "w") as stub:
                stub.write("#!/bin/bash\n" + body)
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
        calls = os.path.join(root, "calls")
        failures = []

        # JOBS, or one job per processor, for the build and for the tests.
        for jobs, expected in ((None, "6"), ("3", "3")):
            done, recorded = run(script_dir, stubs, calls, jobs, "tests")
            builds = [c for c in recorded if c.startswith("cmake --build")]
            tests = [c for c in recorded if c.startswith("ctest")]
            if done.returncode != 0 or not builds or not tests:
                failures.append(f"JOBS={jobs}: exit {done.returncode}, calls {recorded}, {done.stderr.strip()}")
                continue
            for call in builds + tests:
                if f" -j {expected} " not in call + " ":
                    failures.append(f"JOBS={jobs}: '{call}' does not run {expected} jobs")

        # A value that is no number of jobs stops before anything is built.
        for jobs in ("0", "many"):
            done, recorded = run(script_dir, stubs, calls, jobs, "tests")
            if done.returncode != 2 or recorded or "JOBS" not in done.stderr:
                failures.append(f"JOBS={jobs}: exit {done.returncode}, calls {recorded}, '{done.stderr.strip()}'")

        done, _ = run(script_dir, stubs, calls, None)
        if "JOBS=N" not in done.stderr:
            failures.append(f"the usage text does not name JOBS: '{done.stderr.strip()}'")

        for failure in failures:
            print(failure)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
