#!/usr/bin/env python3
"""scripts/demo --cli: reflasher-cli's list, check and upgrade against simulated HX300s,
with the verdict on its last line and in its exit code; --cli --shell: a shell in the
test network where the CLI and the password are ready.

  demo_cli_test.py SOURCE_DIR BIN_DIR

SOURCE_DIR is the checkout, BIN_DIR the build's bin/ (reflasher-cli, hx300-sim). The
demo runs with --no-build and a build folder below /tmp whose name has a blank and a
letter that is not ASCII, whose bin/ leads to BIN_DIR; it enters the private test
network by itself.
"""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE, BIN = sys.argv[1:3]
del sys.argv[1:3]

DEVICES = ("192.168.1.225", "192.168.1.226", "192.168.1.227")


class DemoCli(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.build = tempfile.mkdtemp(prefix="reflasher demo cli é ", dir="/tmp")
        os.symlink(BIN, os.path.join(cls.build, "bin"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.build, ignore_errors=True)

    def demo(self, *options, device_options="", stdin=None):
        env = {k: v for k, v in os.environ.items()
               if k not in ("DISPLAY", "WAYLAND_DISPLAY", "REFLASHER_PASSWORD")}
        env.update(DEMO_BUILD_DIR=self.build, DEMO_DEVICE_OPTIONS=device_options)
        run = subprocess.run([os.path.join(SOURCE, "scripts", "demo"), *options, "--no-build"],
                             env=env, input=stdin or "", capture_output=True, text=True,
                             timeout=150)
        return run.returncode, run.stdout + run.stderr

    def test_the_three_commands_and_the_verdict(self):
        cases = [  # hx300-sim options of 192.168.1.225, exit code, the last line starts
            ("", 0, "demo: PASS: "),
            ("--refuse-password", 1, "demo: FAIL: reflasher-cli check ended with exit code 4"),
            ("--tftp-error 2000:3:'Disk full'", 1,
             "demo: FAIL: reflasher-cli upgrade ended with exit code 8"),
        ]
        for device_options, code, last in cases:
            with self.subTest(device_options or "no fault"):
                status, output = self.demo("--cli", device_options=device_options)
                self.assertEqual(status, code, output)
                self.assertTrue(output.rstrip("\n").splitlines()[-1].startswith(last), output)
                self.assertNotIn("Traceback", output)
                for command in ("list", "check --ip 192.168.1.225",
                                "upgrade --ip 192.168.1.225 firmware.bin"):
                    self.assertIn(f"\n$ reflasher-cli {command}\n", output)
                if code == 0:
                    self.assertIn("done: 3 devices answered", output)
                    for ip in DEVICES:
                        self.assertIn(f"\n{ip}\t", output)
                    self.assertIn('done: upgraded 192.168.1.225 "HX300-DEMO"', output)
                    self.assertEqual(output.count("demo: exit code 0"), 3, output)
                    run_dir = os.path.join(self.build, "demo-cli")
                    stored = os.path.join(run_dir, "device", "192.168.1.225-upload-1.bin")
                    self.assertTrue(filecmp.cmp(stored, os.path.join(run_dir, "firmware.bin"),
                                                shallow=False))

    def test_the_shell_has_the_cli_and_the_password(self):
        status, output = self.demo("--cli", "--shell",
                                   stdin="reflasher-cli check --ip 192.168.1.226\n")
        # The shell's exit code is that of its last command, the check.
        self.assertEqual(status, 0, output)
        self.assertIn("reflasher-cli list", output)  # what to type
        self.assertIn('done: 192.168.1.226 "roof-east" accepted the password', output)
        self.assertIn("demo: left the test network", output)

    def test_an_unknown_option_is_a_usage_error(self):
        status, output = self.demo("--cli", "--window")
        self.assertEqual(status, 2, output)
        self.assertIn("usage: scripts/demo", output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
