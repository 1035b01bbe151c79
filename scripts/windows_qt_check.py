#!/usr/bin/env python3
"""windows_qt_check.py ROOT LINUX_BUILD OUT FILE...: compiles each Windows-only source that needs
Qt for syntax with MinGW, against this machine's Qt headers (Qt sees Windows from the compiler),
with the include folders and defines of the file's own compile in the Linux build (for a file
compiled in a unity batch, the batch's). Third-party headers that are not Qt's come from a
folder that holds only them, never from the build machine's whole include folder."""
import json
import os
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

COMPILER = "x86_64-w64-mingw32-g++-posix"
# Header-only or platform-neutral headers the sources include beside Qt's.
SHARED_HEADERS = ["nlohmann", "google", "absl", "gtest", "gmock", "sodium.h", "sodium",
                  "sqlite3.h", "sqlite3ext.h", "SQLiteCpp", "qrencode.h", "ZXing"]
WINDOWS_DEFINES = ["-DUNICODE", "-D_UNICODE", "-DWIN32", "-D_WIN32_WINNT=0x0A00",
                   "-DWINVER=0x0A00", "-DNOMINMAX"]


def main():
    root, linux, out = sys.argv[1:4]
    files = [os.path.join(root, f) for f in sys.argv[4:]]
    shared = os.path.join(out, "shared-headers")
    os.makedirs(shared, exist_ok=True)
    for name in SHARED_HEADERS:
        link = os.path.join(shared, name)
        if os.path.exists("/usr/include/" + name) and not os.path.lexists(link):
            os.symlink("/usr/include/" + name, link)

    with open(os.path.join(linux, "compile_commands.json")) as f:
        entries = json.load(f)
    by_file = {}
    by_dir = {}
    for e in entries:
        by_file.setdefault(os.path.realpath(e["file"]), e)
        by_dir.setdefault(os.path.dirname(os.path.realpath(e["file"])), e)
        if "/Unity/unity_" in e["file"]:
            with open(e["file"]) as u:
                for line in u:
                    if line.startswith("#include \""):
                        source = os.path.realpath(line.split('"')[1])
                        by_file.setdefault(source, e)
                        # A batched folder has no compile command of its own.
                        by_dir.setdefault(os.path.dirname(source), e)

    def command_of(path):
        # A file the Linux build leaves out takes the flags of a neighbour of its folder.
        real = os.path.realpath(path)
        e = by_file.get(real) or by_dir.get(os.path.dirname(real))
        if e is None:
            return None
        args = shlex.split(e["command"]) if "command" in e else list(e["arguments"])
        keep = []
        skip = False
        for a in args[1:]:
            if skip:
                skip = False
                continue
            if a in ("-o", "-c", "-include"):
                skip = True
                continue
            if a in ("-Winvalid-pch", "-fPIC"):
                continue
            if "mkspecs/linux" in a:
                if keep and keep[-1] in ("-isystem", "-I"):
                    keep.pop()
                continue
            keep.append(a)
        return [COMPILER, *keep, *WINDOWS_DEFINES, "-idirafter", shared, "-fsyntax-only",
                "-Werror", path], e["directory"]

    def check(path):
        rel = os.path.relpath(path, root)
        made = command_of(path)
        if made is None:
            return rel, False, "not compiled in the Linux build (no compile command)"
        cmd, cwd = made
        r = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
        return rel, r.returncode == 0, r.stderr

    jobs = int(os.environ.get("WEXA_JOBS", os.cpu_count() or 2))
    failed = 0
    with ThreadPoolExecutor(max_workers=jobs) as pool:
        for rel, ok, text in pool.map(check, files):
            print(("ok     " if ok else "FAILED ") + rel)
            if not ok:
                failed += 1
                sys.stdout.write(text[-6000:])
    print(f"qt-check: {len(files) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
