#!/usr/bin/env python3
"""The folders of lib/ depend on each other in one direction only.

Checks, from the sources themselves:
  - every #include "..." of a folder names a header of the same folder or of a folder
    below it in the layer order (generated interface headers count as their folder's
    interface: LintraLib_h.h and XSLHelperLib_h.h may be seen from every layer);
  - inside lib/utils, whose units sit in one sub-folder per level, a unit includes only
    headers of its own level or of a level below, and no unit sits outside the levels
    (the build refuses more: each level's target sees only the levels it uses);
  - no units of one level of lib/utils use each other in a loop (a unit's header or
    source including another unit's header is a use);
  - each folder's CMakeLists.txt configures only the targets it creates and links no
    library of a layer above.
Prints every violation and exits 1 when there is one.
"""
import os
import re
import sys

ORDER = ["utils", "containers", "msxml", "XSLHelper", "Lintra", "pageutil"]
# Generated headers: the interface-only part of a folder, seen from any layer.
INTERFACE_HEADERS = {"LintraLib_h.h": None, "XSLHelperLib_h.h": None}
GENERATED = {"OrvelLib_h.h": ("pageutil", None)}

lib = sys.argv[1]
problems = []
# The levels inside lib/utils, lowest first, as its build lists them.
levels = re.search(r"set\(ORVEL_UTILS_LEVELS([^)]*)\)", open(os.path.join(lib, "utils", "Levels.cmake")).read())
UTILS_LEVELS = levels.group(1).split()


def units(folder):
    """(level, directory) of each place where the folder keeps its units."""
    if folder != "utils":
        yield None, os.path.join(lib, folder)
        return
    path = os.path.join(lib, folder)
    for name in sorted(os.listdir(path)):
        if os.path.isdir(os.path.join(path, name)) and name not in UTILS_LEVELS:
            problems.append(f"utils/{name}/ is no level of lib/utils ({', '.join(UTILS_LEVELS)})")
        elif name.endswith((".h", ".cpp")):
            problems.append(f"utils/{name} sits outside the levels of lib/utils ({', '.join(UTILS_LEVELS)})")
    for level in UTILS_LEVELS:
        yield level, os.path.join(path, level)


def place_rank(place):
    folder, level = place
    return (ORDER.index(folder), UTILS_LEVELS.index(level) if level else 0)


def shown(place, name):
    folder, level = place
    return f"{folder}/{level}/{name}" if level else f"{folder}/{name}"


PLACES = [(folder, level, path) for folder in ORDER for level, path in units(folder)]
home = {}
for folder, level, path in PLACES:
    if not os.path.isdir(path):
        continue
    for name in os.listdir(path):
        if name.endswith(".h"):
            home[name] = (folder, level)
home.update(GENERATED)

include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
for folder, level, path in PLACES:
    if not os.path.isdir(path):
        continue
    place = (folder, level)
    for name in sorted(os.listdir(path)):
        if not name.endswith((".h", ".cpp")):
            continue
        text = open(os.path.join(path, name), encoding="utf-8", errors="replace").read()
        for header in include.findall(text):
            header = os.path.basename(header)
            if header in INTERFACE_HEADERS:
                continue
            owner = home.get(header)
            if owner is None:
                continue  # a platform or generated header of no folder
            if place_rank(owner) > place_rank(place):
                above = "a level above" if owner[0] == folder else "a layer above"
                problems.append(f"{shown(place, name)} includes {shown(owner, header)} ({above})")

# Loops between the units of one level: what the compiler cannot see.
for folder, level, path in PLACES:
    if level is None or not os.path.isdir(path):
        continue
    files = [n for n in os.listdir(path) if n.endswith((".h", ".cpp"))]
    stems = {os.path.splitext(n)[0] for n in files if n.endswith(".h")}
    uses = {stem: set() for stem in stems}
    for name in files:
        stem = os.path.splitext(name)[0]
        if stem not in uses:
            continue
        text = open(os.path.join(path, name), encoding="utf-8", errors="replace").read()
        for header in include.findall(text):
            other = os.path.splitext(os.path.basename(header))[0]
            if other != stem and other in stems and os.path.basename(header) == other + ".h":
                uses[stem].add(other)
    reported = set()
    for start in sorted(uses):
        # The shortest way back to start, breadth first, names the loop.
        back = {start: None}
        queue = [start]
        found = None
        while queue and found is None:
            unit = queue.pop(0)
            for nxt in sorted(uses[unit]):
                if nxt == start:
                    found = unit
                    break
                if nxt not in back:
                    back[nxt] = unit
                    queue.append(nxt)
        if found is None:
            continue
        chain = [found]
        while back[chain[-1]] is not None:
            chain.append(back[chain[-1]])
        chain.reverse()
        key = frozenset(chain)
        if key in reported:
            continue
        reported.add(key)
        problems.append(f"{folder}/{level}: units in a loop: {' -> '.join(chain + [start])}")

target_cmd = re.compile(r"\b(target_\w+|set_target_properties|add_dependencies)\s*\(\s*([\w:-]+)")
created = re.compile(r"\badd_(?:library|executable|custom_target)\s*\(\s*([\w-]+)")
for folder in ORDER:
    cml = os.path.join(lib, folder, "CMakeLists.txt")
    if not os.path.exists(cml):
        continue
    text = open(cml, encoding="utf-8").read()
    own = set(created.findall(text))
    if folder == "utils":  # one target per level, made in a loop
        own |= {f"orvel_utils_{level}" for level in UTILS_LEVELS}
    # Targets made by the folder's helper functions (orvel_typelib(<name> ...) -> <name>_typelib).
    own |= {m + "_typelib" for m in re.findall(r"\borvel_typelib\s*\(\s*([\w-]+)", text)}
    own |= set(re.findall(r"\borvel_com_dll\s*\(\s*([\w-]+)", text))
    for cmd, target in target_cmd.findall(text):
        if target not in own:
            problems.append(f"{folder}/CMakeLists.txt: {cmd}({target}) configures a target of another folder")

# Library targets of the folders; the interface-only target may be linked from any layer.
TARGET_FOLDER = {"orvel_utils": "utils", "orvel_containers": "containers", "orvel_msxml": "msxml",
                 "orvel_xslhelper": "XSLHelper", "orvel_lintra": "Lintra", "orvel_pageutil": "pageutil"}
link_cmd = re.compile(r"\btarget_link_libraries\s*\(([^)]*)\)", re.S)
for folder in ORDER:
    cml = os.path.join(lib, folder, "CMakeLists.txt")
    if not os.path.exists(cml):
        continue
    rank = ORDER.index(folder)
    for args in link_cmd.findall(open(cml, encoding="utf-8").read()):
        for word in args.split()[1:]:
            owner = "utils" if word.startswith("orvel_utils_") else TARGET_FOLDER.get(word)
            if owner is not None and ORDER.index(owner) > rank:
                problems.append(f"{folder}/CMakeLists.txt links {word} (a layer above)")

for p in problems:
    print(p)
print(f"{len(problems)} layering problem(s)" if problems else "layers: one direction, each folder its own targets")
sys.exit(1 if problems else 0)
