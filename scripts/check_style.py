#!/usr/bin/env python3
"""Holds the sources to the habits the repository declares.

    python3 scripts/check_style.py            both checks
    python3 scripts/check_style.py format     only the layout (.clang-format)
    python3 scripts/check_style.py tidy       only the bug patterns (.clang-tidy)

The layout check runs clang-format over every C++ file in src/, testing/, tests/,
bench/ and fuzz/ and names each file whose layout differs (`clang-format-19 -i FILE`
mends one). The tidy check configures the project into build-style/ only to
get its compile commands, runs clang-tidy with the repository's .clang-tidy
on every translation unit in src/ (the unit tests beside the code included),
and prints each finding once, however many units include its header. Any
drift or finding fails the check; a finding judged wrong is silenced where it
stands with NOLINT(check-name) and the reason beside it.

Both tools are the 19 line (the clang the libc++ and fuzz legs build with),
so a finding does not come and go with the compiler a machine happens to
have; scripts/install_dependencies.sh installs them.

A unit's findings are kept in build-style/tidy-cache/ with the contents of
every file it includes, the command and the configuration; a later run asks
clang-tidy again only about the units whose inputs changed, so the verdict is
the same as a full run's.
"""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CLANG_FORMAT = os.environ.get("CLANG_FORMAT", "clang-format-19")
CLANG_TIDY = os.environ.get("CLANG_TIDY", "clang-tidy-19")
FORMATTED_FOLDERS = ("src", "testing", "tests", "bench", "fuzz")
TIDIED_FOLDER = "src"
CPP_SUFFIXES = (".cpp", ".hpp", ".h", ".cc")
BUILD = ROOT / "build-style"
CACHE = BUILD / "tidy-cache"
FINDING = re.compile(r"^(?P<place>[^\s:][^:]*:\d+:\d+): (?P<level>warning|error): (?P<text>.*)$")


def cpp_files(folders):
    files = []
    for folder in folders:
        for path in (ROOT / folder).rglob("*"):
            if path.suffix in CPP_SUFFIXES and path.is_file() and "corpus" not in path.parts:
                files.append(path)
    return sorted(files)


def check_format():
    files = cpp_files(FORMATTED_FOLDERS)
    # One error per file is enough to name it; the tool goes on to the next.
    result = subprocess.run([CLANG_FORMAT, "--dry-run", "-Werror", "--ferror-limit=1", *map(str, files)],
                            capture_output=True, text=True, cwd=ROOT)
    drifting = sorted({m.group("place").rsplit(":", 2)[0] for m in map(FINDING.match, result.stderr.splitlines())
                       if m})
    if result.returncode != 0 and not drifting:
        sys.stderr.write(result.stderr)
        print(f"format: {CLANG_FORMAT} failed", file=sys.stderr)
        return False
    if drifting:
        print(f"format: {len(drifting)} of {len(files)} files differ from .clang-format "
              f"(mend with `{CLANG_FORMAT} -i FILE`):")
        for path in drifting:
            print(f"  {os.path.relpath(path, ROOT)}")
        return False
    print(f"format: {len(files)} files follow .clang-format")
    return True


def configure():
    # Only the compile commands are wanted; nothing is built here.
    env = dict(os.environ)
    env.pop("CMAKE_CXX_COMPILER_LAUNCHER", None)
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(BUILD), "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON",
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL, env=env)
    units = json.loads((BUILD / "compile_commands.json").read_text())
    tidied = ROOT / TIDIED_FOLDER
    return sorted((u for u in units if Path(u["file"]).is_relative_to(tidied)), key=lambda u: u["file"])


def unit_arguments(unit):
    return unit["arguments"] if "arguments" in unit else shlex.split(unit["command"])


def file_digest(path, memo):
    if path not in memo:
        try:
            memo[path] = hashlib.sha256(Path(path).read_bytes()).hexdigest()
        except OSError:
            memo[path] = "missing"
    return memo[path]


def included_files(unit):
    """Every file the unit reads, system headers too, as the compiler lists them."""
    args = unit_arguments(unit)
    kept = []
    skip = False
    for arg in args:
        if skip:
            skip = False
            continue
        if arg == "-o":
            skip = True
            continue
        kept.append(arg)
    result = subprocess.run([*kept, "-M", "-MF", "/dev/stdout"], capture_output=True, text=True,
                            cwd=unit["directory"], check=True)
    words = result.stdout.replace("\\\n", " ").split()
    return sorted({os.path.normpath(os.path.join(unit["directory"], w)) for w in words[1:]})


def tidy_unit(unit, setting, memo):
    """The unit's findings as clang-tidy prints them, from the cache when no input changed."""
    entry_path = CACHE / (hashlib.sha256(unit["file"].encode()).hexdigest() + ".json")
    key = hashlib.sha256((setting + json.dumps(unit_arguments(unit))).encode()).hexdigest()
    try:
        entry = json.loads(entry_path.read_text())
        if entry["key"] == key and all(file_digest(p, memo) == d for p, d in entry["inputs"].items()):
            return entry["findings"]
    except (OSError, ValueError, KeyError):
        pass
    inputs = {p: file_digest(p, memo) for p in included_files(unit)}
    result = subprocess.run([CLANG_TIDY, "-p", str(BUILD), "--quiet", unit["file"]], capture_output=True,
                            text=True, cwd=ROOT)
    findings = [line for line in result.stdout.splitlines() if FINDING.match(line)]
    if result.returncode != 0 and not findings:
        findings = [f"{unit['file']}:1:1: error: {CLANG_TIDY} failed: {result.stderr.strip()} [tidy-failed]"]
    # Inputs read after clang-tidy began may have changed under it: keep
    # the entry only if they are still what was hashed.
    fresh = {}
    if all(file_digest(p, fresh) == d for p, d in inputs.items()):
        CACHE.mkdir(parents=True, exist_ok=True)
        entry_path.write_text(json.dumps({"key": key, "inputs": inputs, "findings": findings}))
    return findings


def check_tidy(jobs):
    units = configure()
    version = subprocess.run([CLANG_TIDY, "--version"], capture_output=True, text=True, check=True).stdout
    configs = "".join(p.read_text() for p in [ROOT / ".clang-tidy", *sorted((ROOT / TIDIED_FOLDER).rglob(".clang-tidy"))])
    setting = version + configs
    memo = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        per_unit = list(pool.map(lambda u: tidy_unit(u, setting, memo), units))
    # A header's finding comes once from every unit that includes it.
    findings = sorted({line for lines in per_unit for line in lines})
    if findings:
        counts = {}
        for line in findings:
            check = line.rsplit("[", 1)[-1].rstrip("]")
            counts[check] = counts.get(check, 0) + 1
            print(line.removeprefix(f"{ROOT}/"))
        print(f"tidy: {len(findings)} findings in {len(units)} units of {TIDIED_FOLDER}/: "
              + ", ".join(f"{n} {check}" for check, n in sorted(counts.items())))
        return False
    print(f"tidy: no findings in {len(units)} units of {TIDIED_FOLDER}/")
    return True


def main():
    wanted = sys.argv[1:] or ["format", "tidy"]
    unknown = set(wanted) - {"format", "tidy"}
    if unknown:
        print(f"unknown check {sorted(unknown)} (format, tidy)", file=sys.stderr)
        return 2
    jobs = int(os.environ.get("STYLE_JOBS", os.cpu_count() or 2))
    passed = True
    if "format" in wanted:
        passed = check_format() and passed
    if "tidy" in wanted:
        passed = check_tidy(jobs) and passed
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
