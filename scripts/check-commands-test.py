#!/usr/bin/env python3
"""check-commands.py must notice the drifts it exists for: it passes on a copy
of the sources and fails on copies with one edit each, on either side.

    check-commands-test.py <source folder>
"""
import os
import shutil
import subprocess
import sys
import tempfile

root = sys.argv[1] if len(sys.argv) > 1 else "."
check = os.path.join(root, "scripts", "check-commands.py")
files = ["ui/src/native/commands.ts", "src/app/command_table.cpp"]
files += [f"src/app/commands/{n}" for n in os.listdir(f"{root}/src/app/commands") if n.endswith(".cpp")]

PAGE, TABLE = files[0], files[1]
cases = [
    # (what, file, text, replacement, words the complaint names)
    ("unchanged", PAGE, "", "", None),
    ("command renamed in the page", PAGE, '"play_track"', '"play_trak"', "play_trak"),
    ("command renamed in the table", TABLE, '("seek_playback"', '("seek_playbak"', "seek_playback"),
    ("key renamed in the page", PAGE, "{ positionSeconds }", "{ position }", "position"),
    ("key renamed in the table", TABLE, '{"volumePercent", kNumber}', '{"volume", kNumber}', "volume"),
    ("keys swapped in the page", PAGE, "{ fromIndex, toIndex }", "{ toIndex, fromIndex }", "move_queue_index"),
    ("keys swapped in the table", TABLE, '{"fromIndex", kIndex}, {"toIndex", kIndex}',
     '{"toIndex", kIndex}, {"fromIndex", kIndex}', "move_queue_index"),
    ("a nullable key declared required", TABLE, '{"rating", kInteger, kOptional}', '{"rating", kInteger}', "rating"),
    ("a null answer read as a value", PAGE, 'plain<null>("stop_playback")', 'plain<Json>("stop_playback")',
     "stop_playback"),
]

failures = []
for what, target, text, replacement, named in cases:
    with tempfile.TemporaryDirectory() as copy:
        for f in files:
            os.makedirs(os.path.dirname(os.path.join(copy, f)), exist_ok=True)
            shutil.copy(os.path.join(root, f), os.path.join(copy, f))
        path = os.path.join(copy, target)
        source = open(path, encoding="utf-8").read()
        if text and text not in source:
            failures.append(f"{what}: {text!r} is no longer in {target}; update this case")
            continue
        open(path, "w", encoding="utf-8").write(source.replace(text, replacement, 1))
        run = subprocess.run([sys.executable, check, copy], capture_output=True, text=True)
        if named is None and run.returncode != 0:
            failures.append(f"{what}: the check failed: {run.stdout.strip()}")
        if named is not None and (run.returncode == 0 or named not in run.stdout):
            failures.append(f"{what}: the check did not name {named!r} (exit {run.returncode}): {run.stdout.strip()}")

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
