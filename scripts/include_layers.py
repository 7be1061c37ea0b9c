#!/usr/bin/env python3
"""Prints the layers of src/ as its #include lines draw them, and every include
that runs back up.

    scripts/include_layers.py [SRC_DIR]      (default: src/ beside this script)

A module is one name's .hpp and .cpp (or .cpp.in) together; tests (*_test.cpp)
stand above what they test and are left out. Module A uses module B when
either of A's files includes B.hpp.

An include runs back up when a header is included by a file that the header's
own implementation includes, directly or through other headers: B.cpp needs
A.hpp, and A.hpp needs B.hpp, so B.hpp is at once below A and above it. Such
an include is listed with the chain that closes the circle and left out of the
layers. Any circle between modules that remains after that (implementations
that need each other) is listed too; its modules then share a layer.

Layer 1 holds modules that use no other; every other module sits one above
the highest module it uses. Exits 1 when anything runs back up, else 0.
"""

import re
import sys
from collections import defaultdict
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def module_of(file_name):
    for suffix in (".cpp.in", ".hpp", ".cpp"):
        if file_name.endswith(suffix):
            return file_name[: -len(suffix)]
    return None


def read_includes(src):
    """Maps each source file name to the project files it includes."""
    includes = {}
    for path in sorted(src.iterdir()):
        name = path.name
        if module_of(name) is None or name.endswith("_test.cpp"):
            continue
        found = INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace"))
        includes[name] = [f for f in found if (src / f).is_file()]
    return includes


def implementation_of(module, includes):
    for name in (module + ".cpp", module + ".cpp.in"):
        if name in includes:
            return name
    return None


def chain_to(start, goal, includes):
    """The shortest include chain from `start` to `goal`, or None."""
    previous = {start: None}
    queue = [start]
    for current in queue:
        if current == goal:
            chain = []
            while current is not None:
                chain.append(current)
                current = previous[current]
            return chain[::-1]
        for target in includes.get(current, []):
            if target not in previous:
                previous[target] = current
                queue.append(target)
    return None


def back_running(includes):
    """(includer, header, chain from the header's implementation to the includer)."""
    found = []
    for includer, targets in includes.items():
        for header in targets:
            owner = module_of(header)
            if owner == module_of(includer):
                continue
            implementation = implementation_of(owner, includes)
            if implementation is None:
                continue
            chain = chain_to(implementation, includer, includes)
            if chain is not None:
                found.append((includer, header, chain))
    return found


def strongly_connected(nodes, uses):
    """Tarjan's components, each a sorted list; iterative, so depth is no limit."""
    index, low, on_stack, stack, components = {}, {}, set(), [], []
    counter = 0
    for root in nodes:
        if root in index:
            continue
        work = [(root, iter(sorted(uses[root])))]
        index[root] = low[root] = counter
        counter += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, targets = work[-1]
            advanced = False
            for target in targets:
                if target not in index:
                    index[target] = low[target] = counter
                    counter += 1
                    stack.append(target)
                    on_stack.add(target)
                    work.append((target, iter(sorted(uses[target]))))
                    advanced = True
                    break
                if target in on_stack:
                    low[node] = min(low[node], index[target])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                components.append(sorted(component))
    return components


def main():
    script_dir = Path(__file__).resolve().parent
    src = Path(sys.argv[1]) if len(sys.argv) > 1 else script_dir.parent / "src"
    includes = read_includes(src)
    modules = sorted({module_of(name) for name in includes})

    backs = back_running(includes)
    dropped = {(module_of(includer), module_of(header)) for includer, header, _ in backs}
    uses = defaultdict(set)
    for includer, targets in includes.items():
        for header in targets:
            edge = (module_of(includer), module_of(header))
            if edge[0] != edge[1] and edge not in dropped:
                uses[edge[0]].add(edge[1])

    components = strongly_connected(modules, uses)
    circles = [c for c in components if len(c) > 1]
    component_of = {m: tuple(c) for c in components for m in c}
    layer = {}
    # Tarjan emits a component only after everything it uses.
    for component in components:
        below = [layer[component_of[t]] for m in component for t in uses[m] if component_of[t] != tuple(component)]
        layer[tuple(component)] = 1 + max(below, default=0)

    by_layer = defaultdict(list)
    for module in modules:
        by_layer[layer[component_of[module]]].append(module)
    top = max(by_layer, default=0)
    print(f"{len(modules)} modules on {top} layers, top first")
    for number in range(top, 0, -1):
        print(f"  {number}: {' '.join(by_layer[number])}")

    print(f"\n{len(backs)} includes that run back up")
    for includer, header, chain in sorted(backs):
        print(f"  {includer} -> {header}   ({' -> '.join(chain)} -> {header})")
    if circles:
        print(f"\n{len(circles)} circles between implementations")
        for circle in circles:
            print(f"  {' <-> '.join(circle)}")
    return 1 if backs or circles else 0


if __name__ == "__main__":
    sys.exit(main())
