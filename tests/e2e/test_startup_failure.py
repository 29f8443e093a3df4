"""Start-up that cannot go on ends with exit code 101 and one line on stderr: a failing setup step,
and a start as root."""

import os
import unittest

import rig
from rig import wait_until


class StartupFailure(rig.RigTestCase):
    def test_setup_error_is_fatal_with_one_line(self):
        r = self.make_rig(site=False)
        probe = r.spawn([os.path.join(os.environ["VLMR_BUILD_DIR"], "tests", "setup_failure_probe")], "probe",
                        as_player=True)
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

    def test_root_is_refused_before_anything_starts(self):
        # Under root the web content's sandbox protects nothing: the client says so and ends before
        # it opens a window or starts an engine process.
        r = self.make_rig()
        watch = r.watch_root()
        client = r.start_client(as_root=True)
        self.assertEqual(client.wait(30), 101, client.stderr())
        lines = client.stderr().splitlines()
        self.assertEqual(len(lines), 1, client.stderr())
        self.assertIn("refusing to run as root", lines[0])
        self.assertIn("sandbox", lines[0])
        watch.sync()
        self.assertEqual([e for e in watch.events() if e[0] in ("Create", "Map")], [])
        # Nothing of it is left: no engine process outlived it, no profile was made.
        self.assertEqual([p for p in rig.group_members(client.pid) if not rig._zombie(p)], [])
        self.assertFalse(os.path.exists(os.path.join(r.env["XDG_DATA_HOME"], "vlmr.korvane.com")))
        self.assertEqual(r.site.requests(), [])


if __name__ == "__main__":
    unittest.main()
