"""A failing setup step ends start-up with exit code 101 and one line on stderr."""

import os
import subprocess
import unittest


class StartupFailure(unittest.TestCase):
    def test_setup_error_is_fatal_with_one_line(self):
        probe = os.path.join(os.environ["VLMR_BUILD_DIR"], "tests", "setup_failure_probe")
        run = subprocess.run(["xvfb-run", "-a", probe], capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 101, run.stderr)
        lines = run.stderr.splitlines()
        self.assertEqual(len(lines), 1, run.stderr)
        self.assertIn("the tray menu could not be made", lines[0])


if __name__ == "__main__":
    unittest.main()
