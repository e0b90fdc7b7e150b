#!/usr/bin/env python3
"""The layer check is no check that cannot fail: on a copy of lib/ with one include
planted against the direction of each kind, it must name each one and exit 1.
Usage: plant-back-edge.py <check-layers.py> <lib>"""
import os
import shutil
import subprocess
import sys
import tempfile

check, lib = sys.argv[1], sys.argv[2]
# (file under lib, header planted into it, the line the check must print)
PLANTS = [
    ("utils/core/UStrCore.cpp", "UIniFile.h",
     "utils/core/UStrCore.cpp includes utils/config/UIniFile.h (a level above)"),
    ("utils/com/UComUtils.h", "UFileUtils.h",
     "utils/com/UComUtils.h includes utils/files/UFileUtils.h (a level above)"),
    ("utils/integrity/UFileVer.h", "ULintra.h",
     "utils/integrity/UFileVer.h includes Lintra/ULintra.h (a layer above)"),
    # Two units of one level using each other: the compiler cannot see that loop.
    ("utils/config/UIniCore.cpp", "UXslIncludes.h", None),
    ("utils/config/UXslIncludes.cpp", "UIniCore.h",
     "utils/config: units in a loop: UIniCore -> UXslIncludes -> UIniCore"),
]
failed = False
with tempfile.TemporaryDirectory() as tmp:
    copy = os.path.join(tmp, "lib")
    shutil.copytree(lib, copy)
    clean = subprocess.run([sys.executable, check, copy], capture_output=True, text=True)
    if clean.returncode != 0:
        print("the unplanted copy fails already:\n" + clean.stdout)
        sys.exit(1)
    for path, header, _ in PLANTS:
        with open(os.path.join(copy, path), "a", encoding="utf-8") as f:
            f.write(f'\n#include "{header}"\n')
    open(os.path.join(copy, "utils", "UStray.cpp"), "w").close()
    run = subprocess.run([sys.executable, check, copy], capture_output=True, text=True)
    lines = run.stdout.splitlines()
    expected = [line for _, _, line in PLANTS if line] + ["utils/UStray.cpp sits outside the levels of lib/utils"]
    for want in expected:
        if not any(line.startswith(want) for line in lines):
            print(f"not reported: {want}")
            failed = True
    if run.returncode != 1:
        print(f"exit code {run.returncode}, expected 1")
        failed = True
print(run.stdout if failed else "every planted back-edge reported")
sys.exit(1 if failed else 0)
