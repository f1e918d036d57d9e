#!/usr/bin/python3
"""ferrolink console in Python: prints the inputs once a second when they changed.

    python3 examples/python/console.py [ADDRESS]
"""

import sys

from PyQt6.QtCore import QCoreApplication, QTimer

app = QCoreApplication(sys.argv)
from sorvel import Link  # noqa: E402  (after the application)

link = Link()
link.setAutoReconnect(True)
if len(sys.argv) > 1:
    link.IP(sys.argv[1])
shown = None


def look():
    global shown
    inputs = link.Eingabe()
    if inputs != shown:
        shown = inputs
        print("inputs", inputs, flush=True)


timer = QTimer()
timer.timeout.connect(look)
timer.start(1000)
sys.exit(app.exec())
