#!/usr/bin/env python3
"""No circle of files: a unit (a header and the source file of the same name) may include
units that do not come back to it, directly or through others. Reads the #include "..." lines of
the portable core, the programs and the backends, and prints every circle it finds with the
files that close it; exit 1 when there is one.
Usage: tests/include_cycles_test.py [SOURCE_ROOT]"""
import os
import re
import sys

FOLDERS = ["video", "resources", "raster", "player", "scene", "app", "platform"]


def units(root):
    graph = {}
    for folder in FOLDERS:
        for base, _, names in os.walk(os.path.join(root, folder)):
            for name in names:
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.relpath(os.path.join(base, name), root)
                unit = os.path.splitext(path)[0]
                edges = graph.setdefault(unit, {})
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    for included in re.findall(r'^\s*#\s*include\s+"([^"]+)"', f.read(), re.M):
                        target = os.path.splitext(included)[0]
                        if target != unit and os.path.exists(os.path.join(root, included)):
                            edges.setdefault(target, path + " includes " + included)
    return graph


def circles(graph):
    """Strongly connected components of more than one unit (Tarjan's, without recursion)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in graph:
        if start in index:
            continue
        work = [(start, iter(graph.get(start, {})))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = counter
                    counter += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(graph.get(child, {}))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    graph = units(root)
    found = circles(graph)
    for component in found:
        print("circle of units: " + ", ".join(component))
        members = set(component)
        for unit in component:
            for target, why in sorted(graph[unit].items()):
                if target in members:
                    print("  " + why)
    if not found:
        print("no circle among %d units" % len(graph))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
