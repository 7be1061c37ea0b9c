#!/usr/bin/env python3
"""Regenerates certs/public_roots.pem, the only roots the installer trusts.

The roots are Mozilla's list as Debian ships it in its ca-certificates
package, so that every build of one commit, on any machine, trusts the same
roots and a change to them is a reviewed change to this file.

    python3 scripts/refresh_trusted_roots.py            # the archive's current ca-certificates
    python3 scripts/refresh_trusted_roots.py --installed # this machine's installed package
    python3 scripts/refresh_trusted_roots.py --check    # only check the file as committed

It prints every certificate added or removed, by subject and SHA-256
fingerprint, then writes the file; review the diff before committing it.
Needs Debian's apt-get and dpkg-deb (or dpkg-query with --installed) and
openssl on PATH.
"""
import argparse
import glob
import hashlib
import os
import re
import ssl
import subprocess
import sys
import tempfile
import unicodedata

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUNDLE = os.path.join(ROOT, "certs", "public_roots.pem")
PACKAGE = "ca-certificates"
MOZILLA_DIR = "usr/share/ca-certificates/mozilla"
PEM_BLOCK = re.compile(r"-----BEGIN CERTIFICATE-----\n.*?\n-----END CERTIFICATE-----\n?", re.DOTALL)


def fail(message):
    sys.exit(f"refresh_trusted_roots: {message}")


def run(argv, **kwargs):
    done = subprocess.run(argv, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        fail(f"{' '.join(argv)} failed: {done.stderr.strip()}")
    return done.stdout


def certificates_in(text):
    """The PEM blocks of a bundle, each ending in one newline."""
    return [block.rstrip("\n") + "\n" for block in PEM_BLOCK.findall(text.replace("\r\n", "\n"))]


def describe(pem):
    """(subject, SHA-256 fingerprint) of one certificate; fails on one OpenSSL cannot read."""
    subject = run(["openssl", "x509", "-noout", "-subject", "-nameopt", "RFC2253"], input=pem).strip()
    subject = subject.removeprefix("subject=").strip()
    digest = hashlib.sha256(ssl.PEM_cert_to_DER_cert(pem)).hexdigest().upper()
    return subject, ":".join(digest[i:i + 2] for i in range(0, len(digest), 2))


def from_archive(scratch):
    """Debian's current ca-certificates from the archive: (source, version, folder of .crt files)."""
    # apt drops privileges to _apt for downloads, which must be able to write here.
    os.chmod(scratch, 0o755)
    run(["apt-get", "download", "-q", PACKAGE], cwd=scratch)
    debs = glob.glob(os.path.join(scratch, f"{PACKAGE}_*.deb"))
    if len(debs) != 1:
        fail(f"expected one {PACKAGE} package in {scratch}, found {len(debs)}")
    fields = run(["dpkg-deb", "-f", debs[0], "Package", "Version", "Source"])
    values = dict(line.split(": ", 1) for line in fields.splitlines() if ": " in line)
    source = values.get("Source", values["Package"]).split(" ")[0]
    unpacked = os.path.join(scratch, "unpacked")
    run(["dpkg-deb", "-x", debs[0], unpacked])
    return source, values["Version"], os.path.join(unpacked, MOZILLA_DIR)


def from_installed():
    fields = run(["dpkg-query", "-W", "-f", "${source:Package}\n${Version}\n", PACKAGE]).splitlines()
    return fields[0], fields[1], "/" + MOZILLA_DIR


def read_bundle(path):
    with open(path, encoding="utf-8") as bundle:
        return bundle.read()


def ascii_name(name):
    """A file name fit for the bundle's comments: the bundle stays ASCII, as PEM tools expect."""
    decomposed = unicodedata.normalize("NFKD", name)
    return "".join(c for c in decomposed if not unicodedata.combining(c)).encode("ascii", "replace").decode()


def render(source, version, named):
    lines = [
        "# The public web roots the installer trusts, compiled into it as its only",
        "# trusted roots (CORVANE_TRUSTED_ROOTS_PEM's default).",
        f"# Source: Debian source package {source}, version {version},",
        f"# /{MOZILLA_DIR} (Mozilla's CA list).",
        f"# Certificates: {len(named)}, in Debian's file-name order.",
        "# Regenerate with scripts/refresh_trusted_roots.py and review the diff.",
        "",
    ]
    for name, pem in named:
        lines.append(f"# {ascii_name(name)}")
        lines.append(pem.rstrip("\n"))
        lines.append("")
    return "\n".join(lines)


def check(text):
    """The committed file: ASCII, every block a certificate, as many as its header says."""
    if not text.isascii():
        fail(f"{BUNDLE} is not ASCII")
    blocks = certificates_in(text)
    stated = re.search(r"^# Certificates: (\d+),", text, re.MULTILINE)
    if not blocks:
        fail(f"{BUNDLE} holds no certificate")
    if not stated or int(stated.group(1)) != len(blocks):
        fail(f"{BUNDLE} holds {len(blocks)} certificates, its header says "
             f"{stated.group(1) if stated else 'nothing'}")
    fingerprints = {describe(pem)[1] for pem in blocks}
    if len(fingerprints) != len(blocks):
        fail(f"{BUNDLE} holds a certificate twice")
    print(f"{BUNDLE}: {len(blocks)} certificates, each readable")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--installed", action="store_true",
                        help=f"take the roots from this machine's installed {PACKAGE} package")
    parser.add_argument("--check", action="store_true", help="only check the committed file")
    args = parser.parse_args()

    old_text = read_bundle(BUNDLE) if os.path.exists(BUNDLE) else ""
    if args.check:
        check(old_text)
        return

    with tempfile.TemporaryDirectory() as scratch:
        source, version, folder = from_installed() if args.installed else from_archive(scratch)
        files = sorted(glob.glob(os.path.join(folder, "*.crt")))
        if not files:
            fail(f"no certificates in {folder}")
        named = []
        for path in files:
            blocks = certificates_in(read_bundle(path))
            if len(blocks) != 1:
                fail(f"{path} holds {len(blocks)} certificates, expected one")
            named.append((os.path.basename(path).removesuffix(".crt"), blocks[0]))

    old = {fingerprint: subject for subject, fingerprint in map(describe, certificates_in(old_text))}
    new = {fingerprint: subject for subject, fingerprint in (describe(pem) for _, pem in named)}
    added = sorted(set(new) - set(old), key=lambda f: new[f])
    removed = sorted(set(old) - set(new), key=lambda f: old[f])
    for label, fingerprints, subjects in (("added", added, new), ("removed", removed, old)):
        for fingerprint in fingerprints:
            print(f"{label}: {subjects[fingerprint]}\n  SHA-256 {fingerprint}")
    print(f"{source} {version}: {len(new)} certificates; "
          f"{len(added)} added, {len(removed)} removed, {len(set(new) & set(old))} unchanged")

    text = render(source, version, named)
    if text == old_text:
        print(f"{BUNDLE} is up to date")
        return
    os.makedirs(os.path.dirname(BUNDLE), exist_ok=True)
    with open(BUNDLE, "w", encoding="ascii") as bundle:
        bundle.write(text)
    print(f"wrote {BUNDLE}")


if __name__ == "__main__":
    main()
