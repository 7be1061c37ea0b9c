#!/usr/bin/env python3
"""Checks that the includes of src/ follow its folders' order, and prints it.

    scripts/include_layers.py [SRC_DIR]      (default: src/ beside this script)

src/ holds one folder per subsystem. Each folder's CMakeLists.txt builds a
library corvane_<folder> and names, in target_link_libraries, the folders it
builds on. A project header is included by its folder, "http/http.hpp".

Between folders: a file may include headers of its own folder and of the
folders its folder builds on, directly or through others. Any other include
runs back up (or sideways) and is listed. The folders' own order must have no
circle.

Inside a folder: a module is one name's .hpp and .cpp (or .cpp.in); tests
(*_test.cpp) stand above what they test and are left out. An include runs
back up when a header is included by a file that the header's own
implementation includes, directly or through other headers; circles between
implementations are listed too.

Each folder's surface: the headers at a folder's top are what other folders
may include; a subfolder (http/hop/, release/list/) holds the folder's
insides, and a header there included from outside its folder is listed, from
src/ and from tests/ and bench/ beside it. The fuzz targets under fuzz/ may
reach insides: each drives one reader itself, wherever it lives. Each
folder's surface is printed with its layer.

Exits 1 when anything runs back up or reaches inside another folder, else 0.
"""

import re
import sys
from collections import defaultdict
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
LINKS = re.compile(r"target_link_libraries\(\s*corvane_(\w+)\s+(?:PUBLIC|PRIVATE|INTERFACE)?([^)]*)\)")


def module_of(file_name):
    for suffix in (".cpp.in", ".hpp", ".cpp"):
        if file_name.endswith(suffix):
            return file_name[: -len(suffix)]
    return None


def declared_folders(src):
    """Maps each folder to the folders its CMakeLists.txt says it builds on."""
    folders = sorted(p.name for p in src.iterdir() if (p / "CMakeLists.txt").is_file())
    builds_on = {}
    for folder in folders:
        text = (src / folder / "CMakeLists.txt").read_text(encoding="utf-8")
        names = set()
        for own, listed in LINKS.findall(text):
            if own == folder:
                names |= {n for n in re.findall(r"\bcorvane_(\w+)", listed) if n in folders and n != folder}
        builds_on[folder] = names
    return folders, builds_on


def reachable(folder, builds_on):
    seen, queue = set(), [folder]
    for current in queue:
        for below in builds_on[current]:
            if below not in seen:
                seen.add(below)
                queue.append(below)
    return seen


def circle_in(builds_on):
    """One circle among the folders, or None."""
    state = {}

    def visit(folder, path):
        state[folder] = "open"
        for below in sorted(builds_on[folder]):
            if state.get(below) == "open":
                return path[path.index(below):] + [below]
            if below not in state:
                found = visit(below, path + [below])
                if found:
                    return found
        state[folder] = "done"
        return None

    for folder in sorted(builds_on):
        if folder not in state:
            found = visit(folder, [folder])
            if found:
                return found
    return None


def folder_layers(builds_on):
    layer = {}

    def of(folder):
        if folder not in layer:
            layer[folder] = 1 + max((of(b) for b in builds_on[folder]), default=0)
        return layer[folder]

    for folder in builds_on:
        of(folder)
    return layer


def surface_of(folder_dir):
    """The headers others may include (at the folder's top), and those inside its subfolders."""
    headers = sorted(p.relative_to(folder_dir).as_posix() for p in folder_dir.rglob("*.hpp"))
    return [h for h in headers if "/" not in h], [h for h in headers if "/" in h]


def chain_to(start, goal, includes):
    """The shortest include chain from `start` to `goal`, or None."""
    previous = {start: None}
    queue = [start]
    for current in queue:
        if current == goal:
            chain = []
            while current is not None:
                chain.append(current)
                current = previous[current]
            return chain[::-1]
        for target in includes.get(current, []):
            if target not in previous:
                previous[target] = current
                queue.append(target)
    return None


def back_running_inside(includes):
    """(includer, header, chain) for includes inside one folder that run back up."""
    found = []
    for includer, targets in includes.items():
        for header in targets:
            owner = module_of(header)
            if owner == module_of(includer):
                continue
            implementation = next((n for n in (owner + ".cpp", owner + ".cpp.in") if n in includes), None)
            if implementation is None:
                continue
            chain = chain_to(implementation, includer, includes)
            if chain is not None:
                found.append((includer, header, chain))
    return found


def main():
    script_dir = Path(__file__).resolve().parent
    src = Path(sys.argv[1]) if len(sys.argv) > 1 else script_dir.parent / "src"
    folders, builds_on = declared_folders(src)
    problems = []

    circle = circle_in(builds_on)
    if circle:
        problems.append("folders that build on each other: " + " -> ".join(circle))

    between = defaultdict(set)
    for folder in folders:
        allowed = reachable(folder, builds_on) | {folder}
        inside = {}
        for path in sorted(p for p in (src / folder).rglob("*") if p.is_file()):
            name = path.relative_to(src / folder).as_posix()
            if module_of(name) is None:
                continue
            local = []
            for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
                parts = target.split("/")
                if len(parts) == 1 and (path.parent / target).is_file():
                    problems.append(f"{folder}/{name} includes {target} without its folder")
                    continue
                if len(parts) < 2 or parts[0] not in folders:
                    continue
                if parts[0] not in allowed:
                    problems.append(f"{folder}/{name} -> {target}: {folder} does not build on {parts[0]}")
                elif parts[0] == folder:
                    local.append("/".join(parts[1:]))
                else:
                    if len(parts) > 2:
                        problems.append(f"{folder}/{name} -> {target}: inside {parts[0]}, not on its surface")
                    if not name.endswith("_test.cpp"):
                        between[folder].add(parts[0])
            if not name.endswith("_test.cpp"):
                inside[name] = local
        for includer, header, chain in back_running_inside(inside):
            problems.append(f"{folder}/{includer} -> {folder}/{header} runs back up "
                            f"({' -> '.join(chain)} -> {header})")

    for outside in ("tests", "bench"):
        for path in sorted(p for p in (src.parent / outside).rglob("*") if p.is_file()):
            if module_of(path.name) is None:
                continue
            for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
                parts = target.split("/")
                if len(parts) > 2 and parts[0] in folders:
                    problems.append(f"{path.relative_to(src.parent).as_posix()} -> {target}: "
                                    f"inside {parts[0]}, not on its surface")

    if not circle:
        layer = folder_layers(builds_on)
        top = max(layer.values(), default=0)
        edges = sum(len(v) for v in between.values())
        print(f"{len(folders)} folders on {top} layers, {edges} include edges between them, top first")
        for number in range(top, 0, -1):
            for folder in sorted(f for f in folders if layer[f] == number):
                uses = " ".join(sorted(between[folder])) or "-"
                print(f"  {number}: {folder:<14} includes {uses}")
                surface, hidden = surface_of(src / folder)
                print(f"     {'':<14} surface {' '.join(surface) or '-'}"
                      + (f"; {len(hidden)} inside {' '.join(sorted({h.split('/')[0] + '/' for h in hidden}))}"
                         if hidden else ""))
    if problems:
        print(f"\n{len(problems)} includes that run back up")
        for problem in problems:
            print(f"  {problem}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
