"""The client on a desktop without a session bus: no notification service, tray watcher or instance
name, and the game runs all the same. It starts two clients at once, so it holds both WebKit lanes."""

import os
import unittest

import rig
from rig import LOGIN_PATH


class NoSessionBusTest(rig.RigTestCase):
    def test_no_session_bus_and_no_notification_service(self):
        # A bus address that leads nowhere: no bus, so no notification service, tray watcher or
        # instance name either. The game runs its login page all the same.
        r = self.make_rig()
        nowhere = "unix:path=" + os.path.join(r.tmp, "no-bus-here")
        client = r.start_client(env={"DBUS_SESSION_BUS_ADDRESS": nowhere})
        w = client.window()
        r.site.wait_load(LOGIN_PATH, timeout=30)
        self.assertEqual(r.title(w), "Vellmora")
        got = r.page_invoke("plugin:notification|notify", {"options": {"title": "Raid"}})
        self.assertIn("session bus", got.get("error", ""), got)
        self.assertEqual(r.page_invoke("plugin:app|name", {}), {"value": "Vellmora"})
        self.assertIn("no session bus for the tray", client.stderr())
        # Each launch runs on its own then: a second one shows a window of its own.
        second = r.start_client(env={"DBUS_SESSION_BUS_ADDRESS": nowhere}, name="second")
        second.window()
        self.assertTrue(client.alive())
        self.assertEqual(r.close_client(second), 0)
        self.assertEqual(r.close_client(client), 0)


if __name__ == "__main__":
    unittest.main()
