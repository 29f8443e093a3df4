"""A failing setup step ends start-up with exit code 101 and one line on stderr."""

import os
import subprocess
import tempfile
import unittest


class StartupFailure(unittest.TestCase):
    def test_setup_error_is_fatal_with_one_line(self):
        probe = os.path.join(os.environ["VLMR_BUILD_DIR"], "tests", "setup_failure_probe")
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
                                pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        try:
            display = os.read(read_fd, 16).decode().strip()
            with tempfile.TemporaryDirectory() as home:
                env = dict(os.environ, DISPLAY=":" + display, HOME=home, XDG_DATA_HOME=home, XDG_CACHE_HOME=home)
                # The output is read to its end: whatever the web process the window started says,
                # it says before its copy of stderr closes with it.
                run = subprocess.run([probe], capture_output=True, text=True, timeout=120, env=env)
        finally:
            os.close(read_fd)
            xvfb.terminate()
            xvfb.wait(10)
        self.assertEqual(run.returncode, 101, run.stderr)
        lines = run.stderr.splitlines()
        self.assertEqual(len(lines), 1, run.stderr)
        self.assertIn("the tray menu could not be made", lines[0])


if __name__ == "__main__":
    unittest.main()
