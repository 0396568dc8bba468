#!/usr/bin/env python3
"""Installs the build into scratch prefixes and checks the desktop entry: its Exec
names the installed starter by an absolute path (the prefix given at install time,
not the configured one; without DESTDIR), and desktop-file-validate finds nothing.

Usage: desktop_entry.py CMAKE BUILD_DIR DESKTOP_FILE_VALIDATE
"""
import os
import subprocess
import sys
import tempfile


def exec_program(value):
    """The program of an Exec value: the entry's string escapes undone, then the
    first word of the command line, with its quoting undone."""
    s, i = "", 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value):
            s += {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(value[i + 1],
                                                                          "\\" + value[i + 1])
            i += 2
        else:
            s += value[i]
            i += 1
    if not s.startswith('"'):
        return s.split(" ")[0].replace("%%", "%")
    word, i = "", 1
    while i < len(s) and s[i] != '"':
        if s[i] == "\\" and i + 1 < len(s) and s[i + 1] in '"`$\\':
            i += 1
        word += s[i]
        i += 1
    assert i < len(s), f"unterminated quote in Exec={value}"
    return word.replace("%%", "%")


def main():
    cmake, build, validate = sys.argv[1:4]
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        cases = [
            # (what, prefix given to --prefix, DESTDIR)
            ("a prefix that needs quoting", os.path.join(tmp, 'my apps $HOME "x" 100%'), None),
            ("a staged install", "/opt/quorvex", os.path.join(tmp, "stage")),
        ]
        for what, prefix, destdir in cases:
            env = dict(os.environ)
            env.pop("DESTDIR", None)
            if destdir:
                env["DESTDIR"] = destdir
            subprocess.run([cmake, "--install", build, "--prefix", prefix], env=env, check=True,
                           stdout=subprocess.DEVNULL)
            root = destdir or ""
            entry = root + os.path.join(prefix, "share/applications/quorvex.desktop")
            with open(entry, encoding="utf-8") as f:
                execs = [l[5:].rstrip("\n") for l in f if l.startswith("Exec=")]
            if len(execs) != 1:
                failures.append(f"{what}: {len(execs)} Exec lines in {entry}")
                continue
            program = exec_program(execs[0])
            expected = os.path.join(prefix, "bin", "quorvex-assessment")
            if program != expected:
                failures.append(f"{what}: Exec={execs[0]} names {program!r}, not {expected!r}")
            elif not os.access(root + program, os.X_OK):
                failures.append(f"{what}: {root + program} is not an installed program")
            out = subprocess.run([validate, entry], capture_output=True, text=True)
            if out.returncode != 0 or out.stdout.strip() or out.stderr.strip():
                failures.append(f"{what}: desktop-file-validate: {out.stdout}{out.stderr}")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
