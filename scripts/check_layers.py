#!/usr/bin/env python3
"""Fails when an #include "folder/..." crosses the layers of docs/architecture.md upward.

Each source folder may include its own headers and those of the folders listed for it below
(the layers beneath it, and the folders beside it that the architecture document allows).
Run from anywhere: python3 scripts/check_layers.py [repository root]
          python3 scripts/check_layers.py --self-test   (the check on small trees of its own)
"""
import pathlib
import re
import sys
import tempfile

# What each folder may include besides itself. Keep in step with docs/architecture.md.
BASE = ["core"]
ALLOWED = {
    "core": [],
    "payload": BASE,
    "config": BASE + ["payload"],
    "records": BASE + ["payload", "config"],
    "batch": BASE + ["payload", "config", "records"],
    "crash": BASE + ["payload", "config", "records", "net"],  # the report's submission uses the HTTP client
    "net": BASE + ["payload", "config", "records"],
    "ui": BASE + ["payload", "config", "records"],
    "engine": BASE + ["payload", "config", "records", "batch", "crash", "net", "ui"],
    "uninstall": BASE + ["payload", "config", "records", "batch", "crash", "net", "ui", "engine"],
    "startup": BASE + ["payload", "config", "records", "batch", "crash", "net", "ui", "engine", "uninstall"],
    "builder": BASE + ["payload", "records"],
}
# Windows-only folders; portable folders must not include them (nor <windows.h> outside *_win32 files).
WINDOWS_ONLY = {"startup", "ui", "engine", "uninstall", "crash"}
PORTABLE = {"core", "payload", "config", "records", "batch", "net", "builder"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def problems_in(root: pathlib.Path) -> list:
    problems = []
    for folder, allowed in ALLOWED.items():
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            rel = path.relative_to(root).as_posix()
            system_specific = path.stem.endswith("_win32")
            for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                kind, target = m.groups()
                if kind == "<":
                    if folder in PORTABLE and not system_specific and target.lower() == "windows.h":
                        problems.append(f"{rel}:{number}: portable file includes <windows.h>")
                    continue
                if folder in PORTABLE and not system_specific and target.endswith("_win32.h"):
                    problems.append(f"{rel}:{number}: portable file includes the Windows-only header {target}")
                head = target.split("/", 1)[0]
                if "/" not in target or head == folder:
                    continue
                if head not in ALLOWED:
                    continue  # third-party or generated header
                if head not in allowed:
                    problems.append(f"{rel}:{number}: {folder}/ must not include {target} ({head}/ is not below it)")
                elif folder in PORTABLE and not system_specific and head in WINDOWS_ONLY:
                    problems.append(f"{rel}:{number}: portable file includes Windows-only {target}")
    return problems


# Trees of a few files and the number of problems the check must find in each.
SELF_TEST_CASES = [
    ({"engine/a_win32.cpp": '#include "core/file.h"\n#include "payload/archive.h"\n'}, 0),
    ({"core/text.h": '#include "config/run_mode.h"\n'}, 1),                  # upward
    ({"payload/p.h": '#include "records/r.h"\n'}, 1),                        # upward within the middle rows
    ({"batch/b.cpp": '#include "ui/progress_page_win32.h"\n'}, 2),           # sideways, and Windows-only header
    ({"builder/x.cpp": '#include "config/languages.h"\n'}, 1),               # the builder needs no config/
    ({"records/r.cpp": "#include <windows.h>\n"}, 1),                        # portable file with <windows.h>
    ({"records/r_win32.cpp": "#include <windows.h>\n"}, 0),                  # its Windows back end may
    ({"startup/s.cpp": '#include "uninstall/u.h"\n#include <gtest/gtest.h>\n#include "nlohmann/json.hpp"\n'}, 0),
]


def self_test() -> int:
    failures = 0
    for files, expected in SELF_TEST_CASES:
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            for name, text in files.items():
                (root / name).parent.mkdir(parents=True, exist_ok=True)
                (root / name).write_text(text, encoding="utf-8")
            found = problems_in(root)
            if len(found) != expected:
                failures += 1
                print(f"self-test: {sorted(files)} gave {len(found)} problem(s), expected {expected}: {found}")
    return 1 if failures else 0


def main() -> int:
    if len(sys.argv) > 1 and sys.argv[1] == "--self-test":
        return self_test()
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    problems = problems_in(root)
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) cross the layers; see docs/architecture.md")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
