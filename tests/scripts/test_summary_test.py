#!/usr/bin/env python3
"""scripts/test's summary: a line per phase and, last, "N passed, N failed" over the
tests of both CTest runs, with the exit status non-zero when anything failed.

  test_summary_test.py SOURCE_DIR

scripts/test runs from a copy in a folder below /tmp whose name has a blank and a
letter that is not ASCII. The copy's project is a small CMake project with a few tests
(some fail in the plain build), and its scripts/setup, scripts/testnet and
scripts/fuzz are stand-ins, so that no real build happens.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = sys.argv[1]
del sys.argv[1]

PROJECT = """cmake_minimum_required(VERSION 3.25)
project(SummaryFixture NONE)
option(REFLASHER_SANITIZE "" OFF)
enable_testing()
if(REFLASHER_SANITIZE)
  if(DEFINED ENV{FIXTURE_BREAK_SANITIZER_BUILD})
    add_custom_target(broken ALL COMMAND false)
  endif()
  foreach(n 1 2 3)
    add_test(NAME sanitized_${n} COMMAND true)
  endforeach()
else()
  add_test(NAME plain_passes COMMAND true)
  add_test(NAME plain_passes_too COMMAND true)
  if(NOT DEFINED ENV{FIXTURE_ALL_PASS})
    add_test(NAME plain_fails COMMAND false)
  endif()
endif()
"""

FUZZ = """#!/usr/bin/env bash
echo "fuzz: one                  10 runs  cov     1  ft      1  corpus     1  clean"
if [ -n "${FIXTURE_FUZZ_FAILS:-}" ]; then
  echo "fuzz: two                   - runs  cov     -  ft      -  corpus     -  could not start: no output (exit 3)"
  exit 1
fi
"""


class TestSummary(unittest.TestCase):
    def setUp(self):
        self.parent = tempfile.mkdtemp(prefix="reflasher summary é ", dir="/tmp")
        self.addCleanup(shutil.rmtree, self.parent, ignore_errors=True)
        self.top = os.path.join(self.parent, "ré flasher")
        scripts = os.path.join(self.top, "scripts")
        os.makedirs(scripts)
        for name in ("test", "sanitizer-env"):
            shutil.copy(os.path.join(SOURCE, "scripts", name), scripts)
        os.makedirs(os.path.join(self.top, "tests"))
        shutil.copy(os.path.join(SOURCE, "tests", "lsan.supp"), os.path.join(self.top, "tests"))
        for name, text in (("setup", "#!/bin/sh\nexit ${FIXTURE_SETUP_STATUS:-0}\n"),
                           ("testnet", "#!/bin/sh\nexit 0\n"), ("fuzz", FUZZ)):
            path = os.path.join(scripts, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        with open(os.path.join(self.top, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT)

    def run_test_script(self, **extra):
        env = {k: v for k, v in os.environ.items()
               if k not in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")
               and not k.startswith("FIXTURE_")}
        env.update(extra)
        run = subprocess.run([os.path.join(self.top, "scripts", "test")], env=env,
                             capture_output=True, text=True, timeout=240)
        output = run.stdout + run.stderr
        summary = run.stdout.split("== summary ==\n")[-1].splitlines()
        return run.returncode, summary, output

    def phase(self, summary, name):
        lines = [line for line in summary if line.startswith(name + " ")]
        self.assertEqual(len(lines), 1, summary)
        return lines[0]

    def test_summaries(self):
        cases = [  # name, environment, exit code, last line, {phase: beginning of its result}
            ("a failing test", {}, 1, "5 passed, 1 failed",
             {"set-up": "passed", "build (plain)": "passed", "build (sanitizer)": "passed",
              "fuzzing": "passed: 1 clean, 0 with findings, 0 could not start",
              "tests (sanitizer build)": "passed: 3 passed, 0 failed",
              "tests (plain build)": "failed: 2 passed, 1 failed"}),
            ("everything passes", {"FIXTURE_ALL_PASS": "1"}, 0, "5 passed, 0 failed",
             {"tests (sanitizer build)": "passed: 3 passed, 0 failed",
              "tests (plain build)": "passed: 2 passed, 0 failed"}),
            ("a fuzz target that cannot start",
             {"FIXTURE_ALL_PASS": "1", "FIXTURE_FUZZ_FAILS": "1"}, 1, "5 passed, 0 failed",
             {"fuzzing": "failed: 1 clean, 0 with findings, 1 could not start"}),
            ("a failed build", {"FIXTURE_BREAK_SANITIZER_BUILD": "1"}, 1, "2 passed, 1 failed",
             {"build (sanitizer)": "failed", "tests (sanitizer build)": "not run: its build failed",
              "tests (plain build)": "failed: 2 passed, 1 failed"}),
            ("a failed set-up", {"FIXTURE_SETUP_STATUS": "1"}, 1, "0 passed, 0 failed",
             {"set-up": "failed: scripts/setup failed",
              "build (plain)": "not run: the set-up failed",
              "tests (plain build)": "not run: the set-up failed"}),
        ]
        for name, env, code, last, phases in cases:
            with self.subTest(name):
                status, summary, output = self.run_test_script(**env)
                self.assertEqual(status, code, output)
                self.assertEqual(summary[-1], last, output)
                for phase, result in phases.items():
                    line = self.phase(summary, phase)
                    self.assertRegex(line, r"^" + phase.replace("(", r"\(").replace(")", r"\)")
                                     + r" +" + result.replace("(", r"\(").replace(")", r"\)"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
