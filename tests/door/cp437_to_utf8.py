#!/usr/bin/env python3
"""Passes a byte stream on as it comes, code page 437 turned into UTF-8, control bytes as they
are: for showing a code page 437 terminal's output in a UTF-8 terminal."""

import os
import sys

while True:
    chunk = os.read(0, 65536)
    if not chunk:
        break
    text = "".join(chr(b) if b < 0x80 else bytes([b]).decode("cp437") for b in chunk)
    os.write(1, text.encode("utf-8"))
