#!/usr/bin/env python3
"""The interface's command client against the core's command table.

Every command that ui/src/native/commands.ts calls must be a row of
src/app/command_table.cpp, and the argument keys it sends must be the keys the
row declares, in the same order. A key the interface may send as null
(`x ?? null`) must be declared optional, and a command whose row answers null
must not be typed by the interface as answering a value. Every row's handler
must be defined in src/app/commands/. Exits 1 with a line per difference.

    check-commands.py <source folder>
"""
import glob
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else "."

# --- the interface: invoke_command<T>("name", { a, b: c ?? null }) or plain(...)
client = open(f"{root}/ui/src/native/commands.ts", encoding="utf-8").read()
call = re.compile(
    r'\b(?:invoke_command|plain)(?:<(?P<answer>[^(]*?)>)?\(\s*"(?P<name>\w+)"\s*'
    r'(?:,\s*(?:\{(?P<object>[^}]*)\}|new ArgsText\(`\{"(?P<text>\w+)"))?'
)
interface = {}
for m in call.finditer(client):
    keys, nullable = [], set()
    if m.group("object") is not None:
        for part in (p.strip() for p in m.group("object").split(",")):
            if not part:
                continue
            key = part.split(":")[0].strip()
            keys.append(key)
            if re.search(r"\?\?\s*null$", part):
                nullable.add(key)
    elif m.group("text"):
        keys = [m.group("text")]
    interface[m.group("name")] = (keys, nullable, (m.group("answer") or "").strip())

# --- the core: the argument lists and the rows that name them
table = open(f"{root}/src/app/command_table.cpp", encoding="utf-8").read()
arg_lists = {}
for m in re.finditer(r"constexpr ArgList<(\d+)> (k\w+)\{(.*?)\};", table, re.S):
    arguments = re.findall(r'\{"(\w+)", k\w+(, kOptional)?\}', m.group(3))
    arg_lists[m.group(2)] = [(key, bool(optional)) for key, optional in arguments]
    if len(arguments) != int(m.group(1)):
        print(f"{m.group(2)}: {m.group(1)} arguments declared, {len(arguments)} read by this check")
        sys.exit(1)
row = re.compile(r'command<(k\w+), (handle_\w+)(?:, \w+)?>\(\s*"(\w+)",\s*[SA],\s*k(\w+)')
rows = {m.group(3): (m.group(1), m.group(2), m.group(4)) for m in row.finditer(table)}

defined = set()
for path in sorted(glob.glob(f"{root}/src/app/commands/*.cpp")):
    text = open(path, encoding="utf-8").read()
    defined.update(re.findall(r"^CommandOutcome (handle_\w+)\(const Invocation&", text, re.M))

problems = []
if not interface:
    problems.append("no command calls found in ui/src/native/commands.ts")
if not rows:
    problems.append("no rows found in src/app/command_table.cpp")
for name, (args, handler, _) in rows.items():
    if args not in arg_lists:
        problems.append(f"{name}: argument list {args} not found in the command table")
    if handler not in defined:
        problems.append(f"{name}: handler {handler} not found in src/app/commands/")
for name, (keys, nullable, answer) in interface.items():
    if name not in rows:
        problems.append(f"{name}: called by the interface, not in the command table")
        continue
    args, _, answer_kind = rows[name]
    declared = arg_lists.get(args, [])
    if [key for key, _ in declared] != keys:
        problems.append(f"{name}: the interface sends {keys}, the table declares {[key for key, _ in declared]}")
    for key, optional in declared:
        if key in nullable and not optional:
            problems.append(f"{name}: the interface may send {key} as null, the table declares it required")
    if answer_kind == "Null" and answer != "null":
        problems.append(f"{name}: the table answers null, the interface reads <{answer}>")

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
