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
        # WebKit's sandbox launcher shares the stream: when the program ends while it is still
        # setting up the web process, bwrap may say that the bus proxy's socket it was to mount went
        # with us. That line is the sandbox's, not the program's.
        lines = [line for line in probe.stderr().splitlines() if not line.startswith("bwrap: ")]
        self.assertEqual(len(lines), 1, probe.stderr())
        self.assertIn("the tray menu could not be made", lines[0])


if __name__ == "__main__":
    unittest.main()
