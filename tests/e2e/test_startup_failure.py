"""A failing setup step ends start-up with exit code 101 and one line on stderr."""

import os
import unittest

import rig
from rig import wait_until


class StartupFailure(rig.RigTestCase):
    def test_setup_error_is_fatal_with_one_line(self):
        r = self.make_rig(site=False)
        probe = r.spawn([os.path.join(os.environ["VLMR_BUILD_DIR"], "tests", "setup_failure_probe")], "probe")
        self.assertEqual(probe.wait(120), 101, probe.stderr())
        # Whatever the web process the window started says, it says before it ends.
        wait_until(lambda: not [p for p in rig.group_members(probe.pid) if not rig._zombie(p)], 30, 0.1,
                   "the probe's processes to end")
        lines = probe.stderr().splitlines()
        self.assertEqual(len(lines), 1, probe.stderr())
        self.assertIn("the tray menu could not be made", lines[0])


if __name__ == "__main__":
    unittest.main()
