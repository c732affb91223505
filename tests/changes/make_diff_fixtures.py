#!/usr/bin/env python3
"""Writes diff_fixtures.json: pairs of texts with the opcodes that the reference
sequence matcher (Python's difflib, no junk function) gives for them.

Run from anywhere:  python3 tests/changes/make_diff_fixtures.py
The output is deterministic (fixed seed), so re-running it changes nothing
unless the cases here change.
"""
import difflib
import json
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "diff_fixtures.json")

rng = random.Random(20261217)

ALPHABETS = [
    "ab",
    "abc_",
    "abcdefghij0123456789_.- ",
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_.",
    "aé ßÖ日本語_.",
    "x\U0001F600\U0001F4F7y\u00e9\u0301",  # emoji outside the BMP, combining accent
]

HAND = [
    ("", ""),
    ("", "abc"),
    ("abc", ""),
    ("a", "a"),
    ("a", "b"),
    ("File_name", "File_name"),
    ("File_name", "file_name"),
    ("File_name", "File_name_2"),
    ("File_name", "name"),
    ("File_name", "File_file"),
    ("File_name", "File_name.txt"),
    ("File_name", "FILE_NAME.old"),
    ("File_name", "File_nameCreation_date"),
    ("Photo.JPG", "photo.jpg"),
    ("report_old.txt", "report.txt"),
    ("IMG_0001.jpg", "2023-08-15_IMG_0001.jpg"),
    ("aaaa", "aa"),
    ("aa", "aaaa"),
    ("abab", "baba"),
    ("abcd", "dcba"),
    ("abxcd", "abcd"),
    ("qabxcd", "abycdf"),
    ("private Thread currentThread;", "private volatile Thread currentThread;"),
    ("été.txt", "ete.txt"),
    ("日本語ファイル.txt", "日本語_ファイル.TXT"),
    ("\U0001F600smile\U0001F600", "smile\U0001F600\U0001F600"),
    ("tab\there", "tab here"),
    ("line\nbreak", "linebreak"),
]


def random_text(alphabet, lo, hi):
    return "".join(rng.choice(alphabet) for _ in range(rng.randint(lo, hi)))


def mutate(s, alphabet, edits):
    """s after a few random insertions, deletions and replacements."""
    s = list(s)
    for _ in range(edits):
        kind = rng.choice("idr")
        pos = rng.randint(0, len(s))
        if kind == "i":
            s[pos:pos] = random_text(alphabet, 1, 4)
        elif kind == "d":
            del s[pos:pos + rng.randint(1, 4)]
        else:
            s[pos:pos + rng.randint(1, 4)] = random_text(alphabet, 1, 4)
    return "".join(s)


def cases():
    for a, b in HAND:
        yield a, b, True
    # Short unrelated texts.
    for _ in range(120):
        alphabet = rng.choice(ALPHABETS)
        yield random_text(alphabet, 0, 12), random_text(alphabet, 0, 12), True
    # Names and their edited forms, the usual case of a rename.
    for _ in range(160):
        alphabet = rng.choice(ALPHABETS)
        a = random_text(alphabet, 1, 40)
        yield a, mutate(a, alphabet, rng.randint(1, 4)), True
    # Repeated characters.
    for _ in range(30):
        c = rng.choice("a_x日\U0001F600")
        a = c * rng.randint(0, 30) + random_text("ab", 0, 3) + c * rng.randint(0, 30)
        yield a, c * rng.randint(0, 30) + random_text("ab", 0, 3) + c * rng.randint(0, 30), True
    # Long texts (200 characters or more in b), where characters that are common
    # in b stop anchoring matches. Each also without that rule.
    for n in range(40):
        alphabet = ALPHABETS[n % len(ALPHABETS)]
        a = random_text(alphabet, 150, 400)
        if n % 4 == 0:
            b = random_text(alphabet, 200, 400)
        else:
            b = mutate(a, alphabet, rng.randint(2, 12))
            while len(b) < 200:
                b += random_text(alphabet, 10, 50)
        for autojunk in (True, False):
            yield a, b, autojunk
    # Lengths right around the threshold, with one character filling most of b.
    for lb in (198, 199, 200, 201, 250):
        b = ("_" * 9 + "x") * (lb // 10) + "_" * (lb % 10)
        a = b[: lb // 2] + "yy" + b[lb // 2 :]
        for autojunk in (True, False):
            yield a, b, autojunk
            yield b, a, autojunk


def main():
    out = []
    for a, b, autojunk in cases():
        sm = difflib.SequenceMatcher(None, a, b, autojunk=autojunk)
        out.append({"a": a, "b": b, "autojunk": autojunk,
                    "opcodes": [list(op) for op in sm.get_opcodes()]})
    with open(OUT, "w", encoding="ascii", newline="\n") as f:
        f.write("[\n")
        f.write(",\n".join(json.dumps(c, ensure_ascii=True) for c in out))
        f.write("\n]\n")
    print(f"{len(out)} cases written to {OUT}")


if __name__ == "__main__":
    main()
