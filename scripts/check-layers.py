#!/usr/bin/env python3
"""Fails when a module under src/ includes a module above it.

The layer order is the module list in src/CMakeLists.txt (lowest first): a file
in src/<module>/ may include its own module and the modules listed before it.
The window toolkit, web view, secret service and process-spawning headers stay
in src/platform/. The program entries directly in src/ may include anything.

    scripts/check-layers.py [repository root]
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
src = root / "src"

order_line = re.search(r"foreach\(module ([a-z_ ]+)\)", (src / "CMakeLists.txt").read_text())
if not order_line:
    sys.exit("check-layers: no module list in src/CMakeLists.txt")
order = order_line.group(1).split()
rank = {name: i for i, name in enumerate(order)}

local_include = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')
system_include = re.compile(r"^\s*#\s*include\s+<(gtk/|gdk/|webkit2/|libsecret/|spawn\.h|sys/wait\.h)")

faults = []
for path in sorted(src.rglob("*")):
    if path.suffix not in (".h", ".cpp") or path.parent == src:
        continue
    module = path.relative_to(src).parts[0]
    if module not in rank:
        faults.append(f"{path.relative_to(root)}: module {module} is not in src/CMakeLists.txt's list")
        continue
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        m = local_include.match(line)
        if m and m.group(1) in rank and rank[m.group(1)] > rank[module]:
            faults.append(f"{path.relative_to(root)}:{number}: {module} includes {m.group(1)}, a layer above it")
        if module != "platform" and system_include.match(line):
            faults.append(f"{path.relative_to(root)}:{number}: a platform header outside src/platform/")

for fault in faults:
    print(fault)
if faults:
    sys.exit(1)
print(f"every include runs downward ({' < '.join(order)})")
