#!/usr/bin/env python3
"""Works the running Tonvale window with the keyboard alone while Orca listens, and checks what
Orca says, line by line, in its debug log.

A Tab round in Russian, the port changed with Down and Up, the language button pressed with
Alt+L, a Tab round in English, a download of ring tones from the simulated phone and an upload
of the sounds that the program holds changed. Every wait is for a line of the log, bounded in
time.
  orca-window.py ORCA_LOG"""
import re
import sys
import time

import pyatspi

from tonvale_on_the_bus import fail, find_window

LOG = sys.argv[1]
WAIT = 20  # seconds for Orca to say one thing: room for a loaded machine

RUSSIAN = {
    "language": "Язык: русский",
    "read only": "read only",
    "port": "Порт",
    "rings": "Звонки, десять секунд",
    "sounds": "Звуки, две секунды",
    "not read": "не прочитан",
    "changed": "изменён, не закачан",
    "ring": "Звонок %d",
    "sound": "Звук %d",
    "download rings": "Скачать звонки из телефона",
    "upload rings": "Закачать изменённые звонки в телефон",
    "download sounds": "Скачать звуки из телефона",
    "upload sounds": "Закачать изменённые звуки в телефон",
    "save ring": "Сохранить звонок %d в файл",
    "open ring": "Открыть файл в звонок %d",
    "save sound": "Сохранить звук %d в файл",
    "open sound": "Открыть файл в звук %d",
    "minimize": "Свернуть",
}
ENGLISH = {
    "language": "Language: English",
    "port": "Port",
    "rings": "Ring tones, ten seconds",
    "sounds": "Sounds, two seconds",
    "not read": "not read",
    "as on the phone": "as on the phone",
    "changed": "changed, not uploaded",
    "ring": "Ring tone %d",
    "sound": "Sound %d",
    "download rings": "Download ring tones from the phone",
    "upload rings": "Upload changed ring tones to the phone",
    "download sounds": "Download sounds from the phone",
    "upload sounds": "Upload changed sounds to the phone",
    "save ring": "Save ring tone %d to a file",
    "open ring": "Open a file into ring tone %d",
    "save sound": "Save sound %d to a file",
    "open sound": "Open a file into sound %d",
    "minimize": "Minimize",
}

# X key symbols, and the key code of the left Alt key in the virtual display's keyboard map.
TAB, DOWN, UP, SPACE, LETTER_L = 0xFF09, 0xFF54, 0xFF52, 0x0020, 0x006C
ALT_CODE = 64


# The text between quotes, then the voice and its settings, if any.
SPOKEN = re.compile(r"SPEECH OUTPUT: '(.*?)'(?: voice=\S+)?(?:\{.*\}|\[.*\]|None)?$", re.M)


class Log:
    """Orca's debug log, read from where the last key was pressed."""

    def __init__(self, path):
        self.path = path
        self.mark = 0

    def spoken_since_mark(self):
        with open(self.path, "rb") as log:
            log.seek(self.mark)
            text = log.read().decode("utf-8", errors="replace")
        return [m.group(1) for m in SPOKEN.finditer(text)]

    def set_mark(self):
        with open(self.path, "rb") as log:
            log.seek(0, 2)
            self.mark = log.tell()

    def wait_for(self, words, what):
        """Waits until everything in words has been said since the mark; returns what was said."""
        deadline = time.time() + WAIT
        while True:
            said = " ".join(self.spoken_since_mark())
            if all(w in said for w in words):
                return said
            if time.time() > deadline:
                fail("%s: waited for %r, Orca said %r" % (what, words, said))
            time.sleep(0.1)

    def wait_for_line(self, pattern, what):
        deadline = time.time() + WAIT * 3
        while time.time() < deadline:
            with open(self.path, encoding="utf-8", errors="replace") as log:
                if pattern in log.read():
                    return
            time.sleep(0.2)
        fail("%s: no %r in Orca's log" % (what, pattern))


def key(keysym, alt=False):
    """A key pressed and let go on the display, as from the keyboard, with Alt held if asked."""
    registry = pyatspi.Registry
    if alt:
        registry.generateKeyboardEvent(ALT_CODE, None, pyatspi.KEY_PRESS)
    registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
    if alt:
        registry.generateKeyboardEvent(ALT_CODE, None, pyatspi.KEY_RELEASE)



def tab_stops(t, rings="not read"):
    """What each Tab stop must say, in the order Tab walks them from the port box, with the ring
    tones in this state; the sounds wait to be uploaded."""
    stops = [[t["port"], "combo box", "COM 2"]]
    for bank, slot, state in (("rings", "ring", rings), ("sounds", "sound", "changed")):
        for n in range(1, 6):
            stops.append([t[slot] % n, "read only", t[state], t[bank]])
    for bank, save, open_ in (("rings", "save ring", "open ring"),
                              ("sounds", "save sound", "open sound")):
        stops.append([t["download " + bank], "button", t[bank]])
        stops.append([t["upload " + bank], "button", t[bank]])
        for n in range(1, 6):
            stops.append([t[save] % n, "button", t[bank]])
            stops.append([t[open_] % n, "button", t[bank]])
    stops.append([t["language"], "button"])
    stops.append([t["minimize"], "button"])
    return stops


def tab_to(log, stops, start, end):
    """Tab from the stop at start on to the stop at end, each stop heard before the next Tab."""
    for i in range(start + 1, end + 1):
        words = stops[i % len(stops)]
        log.set_mark()
        key(TAB)
        log.wait_for(words, "Tab to %s" % words[0])


def tab_round(log, t, start):
    """Tab once round the window from the stop at start, each stop heard in full."""
    tab_to(log, tab_stops(t), start, start + len(tab_stops(t)))


# Orca's words for a progress bar's value, below 100: said while the transfer still runs.
PERCENT_UNDER_100 = re.compile(r"\b\d{1,2} percent")


def transfer(log, t, slot, what):
    """Space on the focused transfer button; Orca must say the gauge's progress while the
    transfer runs, that is before the new state of the last slot, and each slot's new state."""
    states = ["%s: %s" % (t[slot] % n, t["as on the phone"]) for n in range(1, 6)]
    log.set_mark()
    key(SPACE)
    said = log.wait_for(states, what)
    progress = PERCENT_UNDER_100.search(said)
    if progress is None or progress.start() > said.index(states[-1]):
        fail("%s: no progress heard before %r; Orca said %r" % (what, states[-1], said))
    print("During %s Orca said: %s" % (what, said))


def activate(window):
    """Clicks the window's background, between the two halves, as a user would: with no window
    manager on the virtual display, that is what makes it the active window."""
    extents = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(extents.x + 232, extents.y + 150, "b1c")


def main():
    log = Log(LOG)
    log.wait_for_line("SPEECH OUTPUT: 'Screen reader on.'", "Orca's start")
    activate(find_window(time.time() + WAIT * 3))
    # The window opens with the focus in the port box.
    log.wait_for([RUSSIAN["port"], "combo box", "COM 2"], "the port box at start")

    tab_round(log, RUSSIAN, 0)

    log.set_mark()
    key(DOWN)
    log.wait_for(["COM 3"], "Down in the port box")
    log.set_mark()
    key(UP)
    log.wait_for(["COM 2"], "Up in the port box")

    # Alt+L takes the focus to the language button and presses it.
    log.set_mark()
    key(LETTER_L, alt=True)
    log.wait_for([ENGLISH["language"]], "Alt+L")
    stops = tab_stops(ENGLISH)
    tab_round(log, ENGLISH, len(stops) - 2)

    # On to the ring tones' download button, and Space: the simulated phone on COM 2 gives five
    # ring tones. Then on to the sounds' upload button, and Space: the five sounds go to it.
    download = stops.index([ENGLISH["download rings"], "button", ENGLISH["rings"]])
    tab_to(log, stops, len(stops) - 2, len(stops) + download)
    transfer(log, ENGLISH, "ring", "the download")
    stops = tab_stops(ENGLISH, rings="as on the phone")
    upload = stops.index([ENGLISH["upload sounds"], "button", ENGLISH["sounds"]])
    tab_to(log, stops, download, upload)
    transfer(log, ENGLISH, "sound", "the upload")
    print("PASS: Orca spoke every control in Russian and in English, a download and an upload")


if __name__ == "__main__":
    main()
