"""Runs each compile command of a tree whose source lies in the project (not the files the build
generates in the tree) with -fsyntax-only, several at once, and prints each failing file's diagnostics.
A warning fails the check as an error does: the project's own code compiles without warnings.
  check-single-files.py TREE ROOT JOBS   (TREE holds compile_commands.json)
"""
import json
import shlex
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def syntax_only(arguments):
    """The command without its object and dependency outputs, checking syntax and types only."""
    kept = []
    skip = 0
    for argument in arguments:
        if skip:
            skip -= 1
            continue
        if argument in ("-o", "-MT", "-MF"):
            skip = 1
            continue
        if argument == "-MD":
            continue
        kept.append(argument)
    return kept + ["-fsyntax-only"]


def check(entry):
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    # A launcher (ccache through cmake -E env) caches nothing here: run the compiler itself.
    while arguments and not arguments[0].endswith(("c++", "g++", "gcc", "cc", "clang++", "clang")):
        arguments = arguments[1:]
    run = subprocess.run(syntax_only(arguments), cwd=entry["directory"], capture_output=True, text=True)
    return entry["file"], run.returncode, run.stderr


def main():
    tree, root, jobs = sys.argv[1].rstrip("/") + "/", sys.argv[2].rstrip("/") + "/", int(sys.argv[3])
    with open(tree + "compile_commands.json") as f:
        entries = [e for e in json.load(f) if e["file"].startswith(root) and not e["file"].startswith(tree)]
    failed = 0
    with ThreadPoolExecutor(max_workers=max(jobs, 1)) as pool:
        for name, code, errors in pool.map(check, entries):
            if code != 0 or errors.strip():
                failed += 1
                print(f"---- {name}\n{errors}", end="" if errors.endswith("\n") else "\n")
    print(f"{len(entries) - failed} of {len(entries)} files compile on their own without a diagnostic")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
