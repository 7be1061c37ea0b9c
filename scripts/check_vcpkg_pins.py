#!/usr/bin/env python3
"""Checks that a vcpkg install tree holds the versions vcpkg.json pins.

    python3 scripts/check_vcpkg_pins.py BUILD/vcpkg_installed [--optional gtest]

Prints every installed port with its version and fails when a port named in
the manifest's overrides is missing or at another version. Ports given with
--optional may be absent (the tests' GoogleTest is not installed for the
shipped program) but, when present, must be at their pin.

vcpkg keeps what it installed in INSTALLED/vcpkg/status, with the newest
changes in INSTALLED/vcpkg/updates/ until its next run folds them in; both
are read, the updates in order, the last word on a package winning.
"""
import argparse
import json
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def paragraphs(path):
    with open(path, encoding="utf-8") as database:
        for block in database.read().split("\n\n"):
            fields = {}
            for line in block.splitlines():
                if ": " in line and not line.startswith(" "):
                    name, value = line.split(": ", 1)
                    fields[name] = value
            if "Package" in fields:
                yield fields


def installed_versions(installed_root):
    folder = os.path.join(installed_root, "vcpkg")
    files = [os.path.join(folder, "status")]
    updates = os.path.join(folder, "updates")
    if os.path.isdir(updates):
        files += [os.path.join(updates, name) for name in sorted(os.listdir(updates)) if name != "incomplete"]
    latest = {}
    for path in files:
        if not os.path.exists(path):
            continue
        for fields in paragraphs(path):
            latest[(fields["Package"], fields.get("Feature", ""), fields.get("Architecture", ""))] = fields
    versions = {}
    for (package, feature, _), fields in latest.items():
        if feature or not fields.get("Status", "").endswith(" ok installed"):
            continue
        versions[package] = f'{fields["Version"]}#{fields.get("Port-Version", "0")}'
    return versions


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("installed_root")
    parser.add_argument("--manifest", default=os.path.join(ROOT, "vcpkg.json"))
    parser.add_argument("--optional", action="append", default=[])
    args = parser.parse_args()

    with open(args.manifest, encoding="utf-8") as manifest:
        pins = {o["name"]: f'{o["version"]}#{o.get("port-version", 0)}' for o in json.load(manifest)["overrides"]}
    installed = installed_versions(args.installed_root)
    for package in sorted(installed):
        print(f"{package} {installed[package]}")
    wrong, checked = [], []
    for package, pin in sorted(pins.items()):
        have = installed.get(package)
        if have is None and package in args.optional:
            continue
        if have != pin:
            wrong.append(f"{package} is {have or 'not installed'}, pinned at {pin}")
        checked.append(f"{package} {pin}")
    if wrong:
        sys.exit("not the pinned versions: " + "; ".join(wrong))
    print("at their pins: " + ", ".join(checked))


if __name__ == "__main__":
    main()
