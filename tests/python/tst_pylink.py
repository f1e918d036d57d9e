"""sorvel.Link in a console program: a QCoreApplication and no widgets. Its
signals reach Python handlers when the simulated interface changes, and with
autoReconnect it goes on reading after halvex was restarted."""

import sys
import unittest

from PyQt6.QtCore import QCoreApplication

app = QCoreApplication.instance() or QCoreApplication(sys.argv)

from ferrolinktest import Halvex, SimulatedInterface, wait_until  # noqa: E402
from sorvel import Link  # noqa: E402


class LinkInAConsoleProgram(unittest.TestCase):
    def setUp(self):
        self.interface = SimulatedInterface()
        self.interface.set_inputs(0)
        self.interface.set_analog_input(2, 0)

    def test_no_application_with_widgets_is_needed(self):
        self.assertEqual(type(QCoreApplication.instance()), QCoreApplication)

    def test_set_interface_chooses_the_library_local_mode_drives(self):
        link = Link()
        link.setInterface("arduino")
        self.assertEqual(link.Ausgabe(5), 5)
        self.assertEqual(link.failure(), Link.Failure.Library)
        self.assertEqual(link.lastErrorNumber(), 52)
        self.assertIn("interface arduino: no such interface", link.lastError())
        self.assertFalse(link.isNetworkMode())
        # The origin names where the setting came from.
        link.setInterface("arduino", "--interface")
        link.Ausgabe(5)
        self.assertIn("--interface arduino: no such interface", link.lastError())
        # A setting that names the simulated interface drives it.
        link.setInterface("simulated")
        self.interface.set_inputs(3)
        self.assertEqual(link.Eingabe(), 3)
        self.assertEqual(link.failure(), Link.Failure.None_)

    def test_changes_reach_python_handlers(self):
        link = Link()
        link.setPollInterval(20)
        inputs, analog = [], []
        link.inputsChanged.connect(inputs.append)
        link.analogChanged.connect(lambda channel, value: analog.append((channel, value)))
        # The first look only sees; the inputs flip until a look sees a change.
        shown = [0]

        def flip():
            shown[0] = 5 if shown[0] != 5 else 6
            self.interface.set_inputs(shown[0])
            return bool(inputs)

        self.assertTrue(wait_until(flip), inputs)
        self.assertIn(inputs[0], (5, 6))
        self.interface.set_analog_input(2, 77)
        self.assertTrue(wait_until(lambda: (2, 77) in analog), analog)

    def test_goes_on_reading_after_halvex_restarts(self):
        halvex = Halvex()
        try:
            self.assertTrue(halvex.wait_until_listening())
            link = Link()
            link.setAutoReconnect(True)
            states = []
            link.connectedChanged.connect(states.append)
            link.IP("127.0.0.1")
            self.assertTrue(link.isConnected())
            self.interface.set_inputs(9)
            self.assertEqual(link.Eingabe(), 9)

            halvex.stop()
            self.assertTrue(wait_until(lambda: not link.isConnected()))
            self.assertEqual(link.Eingabe(), 0)
            halvex = Halvex()
            # Listening again after 10 to 15 s; tries come 1, 2, 4, 8, 16 s apart.
            self.assertTrue(wait_until(link.isConnected, timeout=45), states)
            self.interface.set_inputs(3)
            self.assertEqual(link.Eingabe(), 3)
            self.assertEqual(states[-1], True)
            link.lokalstart()
        finally:
            halvex.stop()


if __name__ == "__main__":
    unittest.main()
