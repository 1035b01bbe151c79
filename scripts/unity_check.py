#!/usr/bin/env python3
"""Compiles every unity-built target of a build folder as one translation unit (syntax only).

Unity batches change whenever a source is added, so two files whose anonymous namespaces share a
name may meet in a batch later; this finds every such pair now.
Usage: scripts/unity_check.py BUILD_DIR
"""
import json
import pathlib
import re
import subprocess
import sys


def main() -> int:
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
    commands = json.loads((build / "compile_commands.json").read_text())
    targets = {}
    for entry in commands:
        match = re.search(r"(.*/CMakeFiles/[^/]+\.dir)/Unity/unity_\d+_cxx\.cxx$", entry["file"])
        if match:
            targets.setdefault(match.group(1), entry)
    failed = 0
    for target_dir, entry in sorted(targets.items()):
        unity = pathlib.Path(target_dir) / "Unity"
        listed = set()
        for batch in unity.glob("unity_*_cxx.cxx"):
            # Only batches the current build uses; stale ones of an earlier batch size stay out.
            if any(c["file"] == str(batch) for c in commands):
                listed.update(re.findall(r'#include "([^"]+)"', batch.read_text()))
        whole = unity / "all_sources_check.cxx"
        whole.write_text("".join(f'#include "{path}"\n' for path in sorted(listed)))
        command = re.sub(r" -o \S+", " ", entry["command"])
        command = command.replace(entry["file"], str(whole)) + " -fsyntax-only"
        result = subprocess.run(command, shell=True, cwd=entry["directory"], capture_output=True,
                                text=True)
        name = pathlib.Path(target_dir).name.removesuffix(".dir")
        errors = [line for line in result.stderr.splitlines() if "error:" in line]
        print(f"{name}: {len(listed)} sources, {'ok' if result.returncode == 0 else 'CLASH'}")
        for line in errors[:40]:
            print("  " + line)
        failed += result.returncode != 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
