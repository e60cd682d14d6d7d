#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# Fails when the product code's units include each other in a cycle. A unit is a header and its
# source (core/fetch/Inet.h and .cpp); unit A uses unit B when a file of A includes B's header
# ("Inet.h" or "fetch/Inet.h", found among the product folders' headers by name, the one beside
# the including file first). Every strongly connected component of more than one unit is a cycle:
# each of its units needs all the others, so none of them can be changed or tested alone.
#
#   check_include_cycles.py SOURCE_DIR
import os
import re
import sys

FOLDERS = ["core", "widgets", "windows", "cli", "render"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def product_files(top):
    for folder in FOLDERS:
        for base, _, names in os.walk(os.path.join(top, folder)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(base, name), top)


def unit(path):
    return os.path.splitext(path)[0]


def uses(top, files):
    headers = {}
    for path in files:
        if path.endswith(".h"):
            headers.setdefault(os.path.basename(path), []).append(path)
    graph = {unit(path): set() for path in files}
    for path in files:
        with open(os.path.join(top, path), encoding="utf-8", errors="replace") as source:
            for line in source:
                match = INCLUDE.match(line)
                if not match:
                    continue
                named = match.group(1)
                found = [h for h in headers.get(os.path.basename(named), []) if h.endswith(named)]
                beside = [h for h in found if os.path.dirname(h) == os.path.dirname(path)]
                found = beside or found
                if found and unit(found[0]) != unit(path):
                    graph[unit(path)].add(unit(found[0]))
    return graph


def cycles(graph):
    # Tarjan's strongly connected components, without recursion.
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for target in edges:
                if target not in index:
                    index[target] = low[target] = counter
                    counter += 1
                    stack.append(target)
                    on_stack.add(target)
                    work.append((target, iter(sorted(graph[target]))))
                    advanced = True
                    break
                if target in on_stack:
                    low[node] = min(low[node], index[target])
            if advanced:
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
    top = sys.argv[1]
    graph = uses(top, list(product_files(top)))
    found = cycles(graph)
    edges = sum(len(targets) for targets in graph.values())
    print(f"{len(graph)} units, {edges} uses between them, {len(found)} cycles")
    for component in found:
        print("units that include each other: " + " ".join(component))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
