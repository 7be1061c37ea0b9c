#!/usr/bin/env python3
"""Fails on a relative link in the project's Markdown that leads nowhere: a
file that is not there, or an anchor that no heading of its file makes.

The README and doc/ point into each other by section; a heading reworded or a
topic moved to another file breaks such a link without a word, and a reader
who follows it lands at the top of a long page, or on nothing.

Checked: README.md, every .md under doc/, bench/ and fuzz/. Links to other
schemes (https:, mailto:) are not followed. Anchors are made from headings as
the hosting service's renderer makes them: lower case, punctuation dropped
but for '-' and '_', spaces as '-', a repeated heading numbered -1, -2, ...

Usage: check_doc_links.py [ROOT]   (default: the repository this sits in)
"""
import os
import re
import sys

FOLDERS = ("doc", "bench", "fuzz")
FENCE = re.compile(r"^(```|~~~).*?^\1[^\n]*$", re.S | re.M)
CODE_SPAN = re.compile(r"`[^`]*`")
LINK = re.compile(r"\[[^\]]*\]\(([^()\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$", re.M)


def prose(text):
    """The text without code, whose brackets are not links."""
    return CODE_SPAN.sub("", FENCE.sub("", text))


def anchors(text):
    made = set()
    seen = {}
    for title in HEADING.findall(prose_keep_headings(text)):
        slug = re.sub(r"[^\w\- ]", "", title.strip().lower().replace("`", "")).replace(" ", "-")
        count = seen.get(slug, 0)
        seen[slug] = count + 1
        made.add(slug if count == 0 else f"{slug}-{count}")
    return made


def prose_keep_headings(text):
    """The text without fenced blocks, where a '#' line is no heading."""
    return FENCE.sub("", text)


def markdown_files(root):
    yield os.path.join(root, "README.md")
    for folder in FOLDERS:
        for base, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if name.endswith(".md"):
                    yield os.path.join(base, name)


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    broken = []
    checked = 0
    for path in markdown_files(root):
        if not os.path.exists(path):
            continue
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for target in LINK.findall(prose(text)):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue
            checked += 1
            file_part, _, anchor = target.partition("#")
            dest = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
            where = os.path.relpath(path, root)
            if not os.path.exists(dest):
                broken.append(f"{where}: {target}: no such file")
                continue
            if anchor:
                if not dest.endswith(".md"):
                    broken.append(f"{where}: {target}: an anchor into a file that is not Markdown")
                    continue
                with open(dest, encoding="utf-8") as f:
                    if anchor not in anchors(f.read()):
                        broken.append(f"{where}: {target}: no heading makes #{anchor}")
    for line in broken:
        print(line, file=sys.stderr)
    if broken:
        print(f"{len(broken)} of {checked} relative links lead nowhere", file=sys.stderr)
        return 1
    print(f"{checked} relative links, each leads somewhere")
    return 0


if __name__ == "__main__":
    sys.exit(main())
