#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Fails when the program's own includes go round in a circle.

A unit is a header and the source file of the same name beside it (machine/dos/dos.h and
machine/dos/dos.cpp), or a file alone. A unit depends on every unit whose header one of its
files includes with quotes. Any circle of such dependencies is reported, with the includes
that close it, and the exit status is 1.

Usage: check-include-circles.py [SOURCE_DIR]
"""
import os
import re
import sys

# .cache holds other projects' sources fetched for the web page (scripts/web-sources.sh).
SKIP_DIRS = {".git", ".cache", "third_party", "node_modules"}
SOURCE_ENDINGS = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def sources(root):
    for top, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP_DIRS and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(SOURCE_ENDINGS):
                yield os.path.relpath(os.path.join(top, name), root)


def unit_of(path):
    return os.path.splitext(path)[0]


def dependencies(root, files):
    """unit -> {unit it includes: the first include that says so}"""
    known = set(files)
    graph = {}
    for path in files:
        unit = unit_of(path)
        graph.setdefault(unit, {})
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for included in INCLUDE.findall(text):
            # Includes are written from the source root; a bare name is beside the file.
            target = included
            if target not in known:
                beside = os.path.normpath(os.path.join(os.path.dirname(path), included))
                if beside not in known:
                    continue
                target = beside
            other = unit_of(target)
            if other != unit:
                graph[unit].setdefault(other, f'{path} includes "{included}"')
    return graph


def circles(graph):
    """Strongly connected components of more than one unit (Tarjan's algorithm)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(start):
        work = [(start, iter(sorted(graph.get(start, {}))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            unit, edges = work[-1]
            advanced = False
            for other in edges:
                if other not in index:
                    index[other] = low[other] = counter[0]
                    counter[0] += 1
                    stack.append(other)
                    on_stack.add(other)
                    work.append((other, iter(sorted(graph.get(other, {})))))
                    advanced = True
                    break
                if other in on_stack:
                    low[unit] = min(low[unit], index[other])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[unit])
            if low[unit] == index[unit]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == unit:
                        break
                if len(component) > 1:
                    found.append(sorted(component))

    for unit in sorted(graph):
        if unit not in index:
            visit(unit)
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    root = os.path.abspath(root)
    graph = dependencies(root, list(sources(root)))
    found = circles(graph)
    for component in found:
        members = set(component)
        print("include circle between " + ", ".join(component) + ":", file=sys.stderr)
        for unit in component:
            for other, why in sorted(graph[unit].items()):
                if other in members:
                    print("  " + why, file=sys.stderr)
    if found:
        return 1
    print(f"no include circle among {len(graph)} units")
    return 0


if __name__ == "__main__":
    sys.exit(main())
