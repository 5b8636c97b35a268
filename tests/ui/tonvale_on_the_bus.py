"""What the accessibility tests of the running Tonvale window share: failing, and finding the
window on the AT-SPI bus."""
import sys
import time

import pyatspi


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def find_window(deadline):
    """The Tonvale window once it shows its controls, looked for until deadline (time.time())."""
    while time.time() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == "tonvale":
                for window in app:
                    if window is not None and window.childCount > 0:
                        return window
        time.sleep(0.2)
    fail("no Tonvale window on the accessibility bus")
