#!/usr/bin/env python3
"""Reads the running Tonvale window through the AT-SPI bus, as a screen reader does.

Every control has a name, the bank and slot buttons are push buttons, the edits give their state
and bank as description, the gauge is a progress bar; the language button, pressed through its AT-SPI
action, turns the Russian names English. Exits non-zero on the first thing amiss."""
import time

import pyatspi

from tonvale_on_the_bus import fail, find_window

RUSSIAN = {
    "download": "Скачать звонки из телефона",
    "ring3": "Звонок 3",
    "sound5": "Звук 5",
    "save": "Сохранить звонок 3 в файл",
    "port": "Порт",
    "gauge": "Ход передачи",
    "language": "Язык: русский",
    "not read": "не прочитан",
    "rings": "Звонки, десять секунд",
    "sounds": "Звуки, две секунды",
}
ENGLISH = {
    "download": "Download ring tones from the phone",
    "ring3": "Ring tone 3",
    "sound5": "Sound 5",
    "save": "Save ring tone 3 to a file",
    "port": "Port",
    "gauge": "Transfer progress",
    "language": "Language: English",
    "not read": "not read",
    "rings": "Ring tones, ten seconds",
    "sounds": "Sounds, two seconds",
}
# The bank buttons, each slot's save and open: 4 + 10 + 10.
SLOT_BUTTONS = 24
EDITS = 10


def controls(window):
    """Each control of the window: role, name, description and the object."""
    found = []
    for child in window:
        found.append((child.getRoleName(), child.name, child.description, child))
    return found


def check(window, texts):
    shown = controls(window)
    if len(shown) != 42:
        fail("%d controls, not 42" % len(shown))
    for role, name, _, _ in shown:
        if not name:
            fail("a %s without a name" % role)
    names = {name: (role, description) for role, name, description, _ in shown}
    if len(names) != len(shown):
        fail("two controls share a name")
    wanted_roles = {
        texts["download"]: "push button",
        texts["save"]: "push button",
        texts["ring3"]: "text",
        texts["sound5"]: "text",
        texts["port"]: "combo box",
        texts["gauge"]: "progress bar",
        texts["language"]: "push button",
        "Tonvale v1.2": "image",
    }
    for name, role in wanted_roles.items():
        if name not in names:
            fail("no control named %r among %r" % (name, sorted(names)))
        if names[name][0] != role:
            fail("%r is a %s, not a %s" % (name, names[name][0], role))
    buttons = [s for s in shown if s[0] == "push button"]
    # The slot buttons and close, minimise and language.
    if len(buttons) != SLOT_BUTTONS + 3:
        fail("%d push buttons" % len(buttons))
    edits = [s for s in shown if s[0] == "text"]
    if len(edits) != EDITS:
        fail("%d edits" % len(edits))
    for _, name, description, _ in edits:
        # The state, then the bank the slot belongs to.
        bank = texts["rings"] if name.startswith(texts["ring3"][:-2]) else texts["sounds"]
        if description != "%s, %s" % (texts["not read"], bank):
            fail("edit %r says %r, not its state and bank" % (name, description))
    for _, name, description, _ in buttons:
        if name == texts["save"] and description != texts["rings"]:
            fail("%r says %r, not its bank" % (name, description))
    window_role = window.getRoleName()
    if window_role != "frame" or window.name != "Tonvale v1.2":
        fail("the window is a %s named %r" % (window_role, window.name))
    return names


def press(window, name):
    for role, shown, _, accessible in controls(window):
        if shown == name:
            action = accessible.queryAction()
            for i in range(action.nActions):
                if action.getName(i) in ("press", "Press", "click"):
                    action.doAction(i)
                    return
            fail("%r has no press action" % name)
    fail("no control named %r" % name)


def main():
    window = find_window(time.time() + 30)
    check(window, RUSSIAN)
    press(window, RUSSIAN["language"])
    deadline = time.time() + 10
    while time.time() < deadline:
        names = [c[1] for c in controls(window)]
        if ENGLISH["language"] in names:
            break
        time.sleep(0.2)
    check(window, ENGLISH)
    print("PASS: every control named in Russian and in English")


if __name__ == "__main__":
    main()
