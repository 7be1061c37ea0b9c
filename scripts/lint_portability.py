#!/usr/bin/env python3
"""Fails on a Linux-only path in src/, testing/ or tests/: the process file system under
/proc, or /etc/hostname. The program ships on macOS, where neither exists, so
a test that reads them passes here and fails (or, worse, passes without
testing anything) on a Mac.

Such a path is allowed only inside a branch that runs on Linux alone:
  C and C++   between `#if defined(__linux__)` (or `#ifdef __linux__`, or a
              condition that is that and more, joined by &&) and its
              `#else`, `#elif` or `#endif`
  Python      in the block of `if sys.platform.startswith("linux"):`
Comments count as well; name the place in words there.

Usage: lint_portability.py [ROOT]   (default: the repository this sits in)
"""
import os
import re
import sys

FORBIDDEN = re.compile(r"/proc(?![A-Za-z0-9_])|/etc/hostname")
FOLDERS = ("src", "testing", "tests")

CONDITIONAL = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif|else|endif)\b(.*)")
LINUX_CONDITION = re.compile(r"^\s*(defined\s*\(\s*__linux__\s*\)|defined\s+__linux__|__linux__)\s*(&&.*)?$")
PYTHON_LINUX_BRANCH = re.compile(r"""^(\s*)(if|elif)\s+sys\.platform\.startswith\(\s*["']linux["']\s*\)\s*:\s*$""")


def c_violations(lines):
    """Line numbers of forbidden paths outside Linux-only preprocessor branches."""
    found = []
    # One entry per open conditional: is the branch we are in Linux-only?
    branches = []
    for number, line in enumerate(lines, 1):
        directive = CONDITIONAL.match(line)
        if directive:
            kind, rest = directive.group(1), directive.group(2).split("//")[0].split("/*")[0]
            if kind == "ifdef":
                branches.append(rest.strip() == "__linux__")
            elif kind == "ifndef":
                branches.append(False)
            elif kind == "if":
                branches.append(bool(LINUX_CONDITION.match(rest)))
            elif kind == "elif" and branches:
                branches[-1] = bool(LINUX_CONDITION.match(rest))
            elif kind == "else" and branches:
                branches[-1] = False
            elif kind == "endif" and branches:
                branches.pop()
            continue
        if FORBIDDEN.search(line) and not any(branches):
            found.append(number)
    return found


def python_violations(lines):
    """Line numbers of forbidden paths outside `sys.platform.startswith("linux")` blocks."""
    found = []
    linux_indent = None  # indentation of the `if` whose block we are in
    for number, line in enumerate(lines, 1):
        stripped = line.strip()
        indent = len(line) - len(line.lstrip())
        if linux_indent is not None and stripped and indent <= linux_indent:
            linux_indent = None
        branch = PYTHON_LINUX_BRANCH.match(line)
        if branch and linux_indent is None:
            linux_indent = len(branch.group(1))
            continue
        if FORBIDDEN.search(line) and linux_indent is None:
            found.append(number)
    return found


def is_python(path, first_line):
    return path.endswith(".py") or (first_line.startswith("#!") and "python" in first_line)


def is_c_family(path):
    return path.endswith((".c", ".cc", ".cpp", ".h", ".hpp", ".in"))


def violations(path):
    """(line number, line) of each forbidden path in the file at `path`."""
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
    except UnicodeDecodeError:
        return []  # not text
    if not lines:
        return []
    if is_python(path, lines[0]):
        numbers = python_violations(lines)
    elif is_c_family(path):
        numbers = c_violations(lines)
    else:
        # Shell, CMake and the rest have no Linux-only branch we recognise.
        numbers = [number for number, line in enumerate(lines, 1) if FORBIDDEN.search(line)]
    return [(number, lines[number - 1].strip()) for number in numbers]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    failures = 0
    for folder in FOLDERS:
        for directory, subfolders, files in os.walk(os.path.join(root, folder)):
            subfolders[:] = sorted(d for d in subfolders if d != "__pycache__")
            for name in sorted(files):
                path = os.path.join(directory, name)
                for number, line in violations(path):
                    print("%s:%d: Linux-only path outside a Linux-only branch: %s"
                          % (os.path.relpath(path, root), number, line), file=sys.stderr)
                    failures += 1
    if failures:
        print("The program and its tests run on macOS too: ask through POSIX instead, or keep the "
              "path inside a Linux-only branch.", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
