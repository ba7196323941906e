#!/usr/bin/env python3
"""Prints the statement table's fingerprint that tests/app/nds_statements_test.cpp pins.

    nds_fingerprint.py [src/app/nds_statements.cpp]

Decodes every entry's string literals ("...", \\" \\\\ \\xNN escapes, adjacent literals
joined) to the bytes the compiler makes of them, then prints the number of statements,
their lengths in order, and the FNV-1a (64 bit) hash of all of them joined with '\\n'.
"""
import os
import re
import sys

ESCAPES = {'"': 0x22, "\\": 0x5C, "'": 0x27, "n": 0x0A, "t": 0x09}


def literal_bytes(text):
    out = bytearray()
    i = 0
    while i < len(text):
        if text[i] != "\\":
            out.append(ord(text[i]))
            i += 1
        elif text[i + 1] == "x":
            j = i + 2
            while j < len(text) and text[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append(int(text[i + 2 : j], 16))
            i = j
        else:
            out.append(ESCAPES[text[i + 1]])
            i += 2
    return bytes(out)


def statements(source):
    start = source.index("NdsStatements = {")
    body = source[start : source.index("};", start)]
    result = []
    for line in body.splitlines():
        entry = re.match(r"\s*/\*\s*(\d+)\s*\*/\s*(.*),\s*$", line)
        if not entry:
            continue
        if int(entry.group(1)) != len(result) + 1:
            sys.exit(f"entry {entry.group(1)} out of order")
        literals = re.findall(r'"((?:[^"\\]|\\.)*)"', entry.group(2))
        result.append(b"".join(literal_bytes(lit) for lit in literals))
    return result


def fnv1a64(data):
    value = 0xCBF29CE484222325
    for byte in data:
        value = ((value ^ byte) * 0x100000001B3) % 2**64
    return value


def main():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "src/app/nds_statements.cpp")
    with open(path, encoding="latin-1") as f:
        table = statements(f.read())
    print(len(table), "statements")
    print("lengths:", ", ".join(str(len(s)) for s in table))
    print("hash: 0x%016x" % fnv1a64(b"\n".join(table)))


if __name__ == "__main__":
    main()
