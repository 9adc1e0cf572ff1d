#!/usr/bin/env python3
"""The interface's command client against the core's command table.

Every command that ui/src/native/commands.ts calls must be a row of
src/app/command_table.cpp, and the argument keys it sends must be the ones the
row's handler reads, in the same order (handlers read their arguments in the
order the interface lists them). Exits 1 with a line per difference.

    check-commands.py <source folder>
"""
import glob
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else "."

# --- the interface: invoke_command<T>("name", { a, b: c ?? null }) or plain(...)
client = open(f"{root}/ui/src/native/commands.ts", encoding="utf-8").read()
call = re.compile(
    r'\b(?:invoke_command|plain)(?:<[^(]*?>)?\(\s*"(\w+)"\s*'
    r'(?:,\s*(?:\{(?P<object>[^}]*)\}|new ArgsText\(`\{"(?P<text>\w+)"))?'
)
interface = {}
for m in call.finditer(client):
    if m.group("object") is not None:
        keys = [part.split(":")[0].strip() for part in m.group("object").split(",") if part.strip()]
    else:
        keys = [m.group("text")] if m.group("text") else []
    interface[m.group(1)] = keys

# --- the core: the table's rows, and the keys each handler reads
table = open(f"{root}/src/app/command_table.cpp", encoding="utf-8").read()
rows = dict(re.findall(r'\{"(\w+)",\s*[SA],\s*(handle_\w+)', table))
handlers = {}
for path in sorted(glob.glob(f"{root}/src/app/commands/*.cpp")):
    text = open(path, encoding="utf-8").read()
    # A body on its own lines up to the closing brace at the line's start, or
    # on the line of its head.
    head = r"CommandOutcome (handle_\w+)\(const Invocation&(?: c)?\) \{"
    for m in re.finditer(head + r"(?:\n(.*?)\n\}|([^\n]*)\}\n)", text, re.S):
        body = m.group(2) if m.group(2) is not None else m.group(3)
        # c.string("key"), c.string_list("key"), …, and record readers given
        # (c.name(), "key", c.args()).
        reads = re.findall(r'\bc\.\w+\("(\w+)"\)|\(c\.name\(\), "(\w+)"', body)
        handlers[m.group(1)] = [a or b for a, b in reads]

problems = []
if not interface:
    problems.append("no command calls found in ui/src/native/commands.ts")
for name, handler in rows.items():
    if handler not in handlers:
        problems.append(f"{name}: handler {handler} not found in src/app/commands/")
for name, keys in interface.items():
    if name not in rows:
        problems.append(f'{name}: called by the interface, not in the command table')
        continue
    core = handlers.get(rows[name])
    if core is not None and core != keys:
        problems.append(f"{name}: the interface sends {keys}, the handler reads {core}")

for p in problems:
    print(p)
sys.exit(1 if problems else 0)
