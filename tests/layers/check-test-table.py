#!/usr/bin/env python3
"""The table of tests/README.md stays true: every unit of lib/ (a .h/.cpp name) has a
row, and every file or folder that a row names exists below tests/.
Usage: check-test-table.py <lib> <tests>"""
import os
import re
import sys

lib, tests = sys.argv[1], sys.argv[2]
units = set()
for folder, _, files in os.walk(lib):
    for name in files:
        if name.endswith((".h", ".cpp")):
            units.add(os.path.splitext(name)[0])

rows = {}
for line in open(os.path.join(tests, "README.md"), encoding="utf-8"):
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    if len(cells) != 2 or not line.startswith("|"):
        continue
    for unit in re.findall(r"`([^`]+)`", cells[0]):
        rows[unit] = re.findall(r"`([^`]+)`", cells[1])

problems = [f"unit {u} of lib/ has no row in tests/README.md" for u in sorted(units - rows.keys())]
problems += [f"tests/README.md: {u} is no unit of lib/" for u in sorted(rows.keys() - units)]
for unit, paths in sorted(rows.items()):
    for path in paths:
        if not os.path.exists(os.path.join(tests, path)):
            problems.append(f"tests/README.md: the row of {unit} names {path}, which does not exist")
for p in problems:
    print(p)
print(f"{len(problems)} problem(s) in the table of tests" if problems else "every unit of lib/ has its tests named")
sys.exit(1 if problems else 0)
