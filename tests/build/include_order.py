#!/usr/bin/env python3
"""Checks that every include of the sources points to its own folder or to a lower layer.

Usage: include_order.py [--edges] SOURCE_ROOT [LAYER ...]

The layers are folders under SOURCE_ROOT, lowest first (default: the program's own order). An
include of "a/b/File.h" from a source in folder F is taken as a use of the folder "a/b" when
SOURCE_ROOT/a/b/File.h exists; a use of a folder listed after F's is an include that reaches
up. A source folder missing from the order fails too, so a new folder has to be placed.
Prints every offence and ends with 1, or ends with 0. With --edges it first prints the drawing
of the includes between folders, lowest first: a line "folder -> used folder (count)" each.
"""
import os
import re
import sys

# Lowest first. A folder's subfolders without an entry of their own count as the folder.
LAYERS = [
    "platform",
    "http",
    "netinfo",
    "session",
    "update/control",
    "update/trust",
    "update/transfer",
    "update/install",
    "update/run",
    "updater",
    "updater/resource",
    "updater/szdd",
    "updater/program",
    "update/widgets",
    "shell",
    "shell/icongen",
    "app/desktop",
    "app",
    "fetch",
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def rank_of(folder, layers):
    """The layer a folder belongs to: its own entry, else its nearest listed parent."""
    probe = folder
    while probe:
        if probe in layers:
            return layers.index(probe), probe
        probe = os.path.dirname(probe)
    return None, None


def main(argv):
    edges_wanted = len(argv) > 1 and argv[1] == "--edges"
    if edges_wanted:
        argv = argv[:1] + argv[2:]
    root = argv[1]
    layers = argv[2:] or LAYERS
    offences = []
    edges = {}
    for dirpath, _, files in os.walk(root):
        folder = os.path.relpath(dirpath, root)
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            rank, layer = rank_of(folder, layers)
            path = os.path.join(folder, name)
            if rank is None:
                offences.append(f"{path}: its folder has no place in the layer order")
                continue
            with open(os.path.join(dirpath, name), encoding="utf-8", errors="replace") as f:
                text = f.read()
            for included in INCLUDE.findall(text):
                if not os.path.isfile(os.path.join(root, included)):
                    continue  # a system header, or one beside the source
                target_rank, target = rank_of(os.path.dirname(included), layers)
                if target and target != layer:
                    edges[(layer, target)] = edges.get((layer, target), 0) + 1
                if target_rank is None or target_rank > rank:
                    offences.append(f"{path}: includes {included}, which is above {layer}")
    if edges_wanted:
        for (source, target), count in sorted(edges.items(),
                                              key=lambda e: (layers.index(e[0][0]),
                                                             layers.index(e[0][1]))):
            print(f"{source} -> {target} ({count})")
    for line in offences:
        print(line)
    return 1 if offences else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
