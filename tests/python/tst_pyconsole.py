"""The console examples, in C++ and in Python: on the simulated interface,
with no display and no widgets, each prints the inputs and then every
change."""

import os
import subprocess
import sys
import time
import unittest

from ferrolinktest import SimulatedInterface

EXAMPLES = os.path.join(os.environ["FERROLINK_SOURCE_DIR"], "examples")


class ConsoleExamples(unittest.TestCase):
    def run_example(self, command):
        interface = SimulatedInterface()
        interface.set_inputs(3)
        environment = dict(os.environ)
        environment.pop("QT_QPA_PLATFORM", None)
        environment.pop("DISPLAY", None)
        program = subprocess.Popen(command, env=environment, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(program.stdout.readline(), "inputs 3\n")
            interface.set_inputs(12)
            started = time.monotonic()
            self.assertEqual(program.stdout.readline(), "inputs 12\n")
            self.assertLess(time.monotonic() - started, 5)
        finally:
            program.kill()
            program.wait(timeout=10)
            program.stdout.close()

    def test_cpp(self):
        self.run_example([os.path.join(os.environ["FERROLINK_BIN_DIR"], "ferrolink-console")])

    def test_python(self):
        self.run_example([sys.executable, os.path.join(EXAMPLES, "python", "console.py")])


if __name__ == "__main__":
    unittest.main()
