#!/usr/bin/env python3
"""Writes the small seed corpora of the fuzz targets: well-formed conversations, frames and
melody records that the fuzzers then bend. Run from anywhere; it writes into fuzz/corpus/."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def checksum(covered):
    return (0x10000 - sum(covered)) & 0xFFFF


def full_reply(command, block, operation, group, item, more, status, payload):
    head = bytes([2]) + struct.pack(">H", len(payload) + 11) + bytes(
        [command, block, operation, group, more]) + struct.pack("<H", len(payload)) + bytes(
            [status, item])
    frame = head + payload
    return frame + struct.pack(">H", checksum(frame[3:]))


def short_reply(command):
    return bytes([2, 0, 3, command]) + struct.pack(">H", checksum([command]))


def pattern(count, seed=0):
    return bytes((i * 7 + seed * 13 + i // 251) & 0xFF for i in range(count))


def record(name, body):
    return bytes(4) + name.encode("utf-16-le") + bytes([0, 0, 0x00, 0xC4, 0xB0]) + pattern(body)


class Phone:
    """Answers exactly the requests the link sends, one reply per write."""

    def __init__(self):
        self.replies = []
        self.seq = 0

    def reply(self, frame):
        self.replies.append(frame)
        self.seq ^= 2

    def at(self, ati1=b"\r\nSONY J-SERIES\r\n\r\nOK\r\n"):
        for text in (b"\r\nOK\r\n", ati1, b"\r\nREV 1.0\r\n\r\nOK\r\n", b"\r\nOK\r\n"):
            self.replies.append(text)

    def size(self, group, item, data, status=0):
        self.reply(full_reply(64 + self.seq, 128, 11, group, item, 0, status,
                              struct.pack("<I", len(data)) if status == 0 else b""))

    def read(self, group, item, data):
        blocks = (len(data) + 2025) // 2026
        for b in range(blocks):
            block = data[b * 2026:(b + 1) * 2026]
            first = block[:996]
            rest = block[996:]
            self.reply(full_reply(64 + self.seq, (128 + b) & 0xFF, 1, group, item,
                                  1 if rest else 0, 0, struct.pack("<HH", len(block), 0) + first))
            while rest:
                part, rest = rest[:1000], rest[1000:]
                self.reply(full_reply(69 + self.seq, (128 + b) & 0xFF, 1, group, item,
                                      1 if rest else 0, 0, part))

    def write(self, count, short_acks=True):
        placed = 0
        while placed < count:
            n = min(count - placed, 2026)
            placed += n
            length = n + 4
            while length > 0:
                take = min(length, 986)
                length -= take
                if short_acks:
                    self.reply(short_reply(64 + self.seq))
                else:
                    self.reply(full_reply(64 + self.seq, 128, 3, 18, 4, 0, 0, b""))

    def leave(self):
        self.reply(short_reply(72 + self.seq))


def conversation(flags, first, second, count, limit=21000, group=18, item=4, tweak=None):
    phone = Phone()
    phone.at()
    if first is None:
        phone.size(group, item, b"", status=2)
    else:
        phone.size(group, item, first)
        phone.read(group, item, first)
    phone.size(group, item + 1, second)
    phone.read(group, item + 1, second)
    if count <= 21000:
        phone.write(count)
    phone.leave()
    replies = phone.replies
    if tweak:
        replies = tweak(replies)
    head = bytes([flags, 0, 0, group, item]) + struct.pack("<hh", limit, count)
    return head + b"".join(struct.pack(">H", len(r)) + r for r in replies)


def write(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def main():
    melody = record("Звонок", 300)
    write("link_replies", "whole", conversation(0, melody, pattern(2027, 1), 2500))
    write("link_replies", "empty-and-large", conversation(0, b"", pattern(20999, 2), 21000))
    write("link_replies", "limit-cut", conversation(0, melody, pattern(4, 3), 987, limit=100))
    write("link_replies", "missing-section", conversation(0, None, pattern(30), 10))
    write("link_replies", "oversized-count", conversation(0, melody, melody, 21001))
    write("link_replies", "hang-up", conversation(64, melody, b"", 5000,
                                                  tweak=lambda r: r[:7]))
    write("link_replies", "not-sony", bytes([0, 0, 0, 18, 4, 0, 0, 0, 0]) + b"".join(
        struct.pack(">H", len(r)) + r
        for r in (b"\r\nOK\r\n", b"\r\nNOKIA 3310\r\n\r\nOK\r\n")))
    oversized = bytes([2, 4, 1]) + bytes(1025)
    write("link_replies", "oversized-reply", conversation(
        0, melody, melody, 50, tweak=lambda r: r[:4] + [oversized] + r[4:]))
    write("link_replies", "write-fails", conversation(16, melody, melody, 3000) [:4] +
          bytes([12]) + conversation(16, melody, melody, 3000)[5:])

    size_reply = full_reply(64, 128, 11, 18, 4, 0, 0, struct.pack("<I", 300))
    write("parse_frame", "size-reply", struct.pack("<H", 4) + size_reply)
    write("parse_frame", "read-reply", struct.pack("<H", 1027) +
          full_reply(64, 128, 1, 18, 4, 1, 0, struct.pack("<HH", 2026, 0) + pattern(996)))
    write("parse_frame", "short-frame", struct.pack("<H", 16) + short_reply(72))
    write("parse_frame", "payload-beyond-frame", struct.pack("<H", 1024) + size_reply[:12] +
          bytes([0xFF]))

    write("slot_files", "ring-51", bytes([0, 0]) + record("Ring", 51 - 4 - 8 - 5)[:51])
    write("slot_files", "sound-6", bytes([1, 0]) + bytes([1, 2, 3, 4, 5, 6]))
    write("slot_files", "cyrillic-rename", bytes([2 | 16, 0]) + record("Мелодия", 400))
    write("slot_files", "bad-header-yes", bytes([3 | 8, 3]) + b"ABC" + bytes([1, 0, 0, 0]) +
          "Тест".encode("utf-16-le") + bytes([0, 0, 0, 0xC4, 0xB0]) + pattern(80))
    write("slot_files", "ring-21000", bytes([4 | 16, 4]) + record("Long", 21000 - 4 - 8 - 5))
    write("slot_files", "sound-20999", bytes([0, 0]) + record("S", 20999 - 4 - 2 - 5))

    def melody_seed(kind, slot, sound, size, name, contents):
        selector = kind | (slot << 3) | (0x40 if sound else 0)
        raw = name.encode("utf-8")
        return bytes([selector]) + struct.pack("<I", size & 0xFFFFFFFF) + struct.pack(
            "<H", len(raw)) + raw + contents

    write("melody_record", "well-formed", melody_seed(4, 0, False, 0, "ABC", record("AB", 40)))
    write("melody_record", "negative", melody_seed(0, 1, True, 7, "Имя", record("X", 10)))
    write("melody_record", "full", melody_seed(2, 2, False, 0, "Двадцать символов!!!",
                                               record("Old", 20990)))
    write("melody_record", "above", melody_seed(3, 3, True, 5, "N", record("Q", 100)))
    write("melody_record", "no-mark", melody_seed(4, 4, False, 0, "New", pattern(150, 9)))
    write("melody_record", "mark-at-100", melody_seed(
        4, 0, False, 0, "", bytes(4) + pattern(96, 5).replace(b"\x00\xc4\xb0", b"\x01\x01\x01") +
        bytes([0, 0xC4, 0xB0]) + pattern(20)))


if __name__ == "__main__":
    main()
