#!/usr/bin/env python3
"""Every #include of src/ and tools/ against the layer tables of docs/architecture.md.

Each table there (a header row "| folder | builds on | ...", after a line naming
"The folders under `ROOT/`") says what each folder of ROOT may include besides itself:
other folders of the table, or single files named with their path from the repository.
The public headers of include/ are open to all. A file belongs to the longest folder of
its table that holds it (its win32/ layer included; a folder that holds other folders of
the table owns no other subfolder); tools/tests/ is left out, since a test may reach into
any part it tests. Exits 1 with one line for each include that breaks its table, and for
each table row that names no folder or file or that makes the folders go round.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DOC = 'docs/architecture.md'
SOURCES = ('.h', '.c', '.cpp')
EXEMPT = ('tools/tests/',)
# Where a quoted include is looked for, after the including file's own folder: the
# builds' include directories for each root.
SEARCH = {'src': ['src', 'include'], 'tools': ['tools', 'src', 'include']}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_tables():
    tables, root, table = {}, None, None
    with open(os.path.join(ROOT, DOC), encoding='utf-8') as doc:
        lines = doc.readlines()
    for n, line in enumerate(lines, 1):
        named = re.search(r'The folders under `([\w.-]+)/`', line)
        if named:
            root = named.group(1)
        cells = None
        if line.startswith('|'):
            cells = [c.strip() for c in line.strip().strip('|').split('|')]
        if cells and cells[:2] == ['folder', 'builds on']:
            if root is None or root in tables:
                sys.exit(f'{DOC}:{n}: a layer table without its own "The folders under `ROOT/`"')
            table = tables[root] = {}
            continue
        if table is None:
            continue
        if not cells:
            table, root = None, None
            continue
        if set(cells[0]) <= set('-: '):
            continue
        folder = cells[0].strip('`').rstrip('/')
        uses = [u.strip().strip('`').rstrip('/') for u in cells[1].split(',')]
        uses = [u for u in uses if u != 'nothing']
        table[folder] = (uses, n)
    return tables


def check_tables(tables):
    faults = []
    for root, table in tables.items():
        for folder, (uses, n) in table.items():
            for u in uses:
                if u not in table and not os.path.isfile(os.path.join(ROOT, u)):
                    faults.append(f'{DOC}:{n}: {folder} builds on {u}, '
                                  'which is no folder of the table and no file')
        # No circle: a folder may not build, through others, on itself.
        state = {}

        def visit(f, path):
            if state.get(f) == 'done':
                return
            if state.get(f) == 'open':
                circle = ' -> '.join(path + [f])
                faults.append(f'{DOC}:{table[f][1]}: the folders of {root}/ go round: {circle}')
                return
            state[f] = 'open'
            for u in table[f][0]:
                if u in table:
                    visit(u, path + [f])
            state[f] = 'done'

        for f in table:
            visit(f, [])
    return faults


def folder_of(path, root, table):
    inner = path[len(root) + 1:]
    best = None
    for folder in table:
        if inner.startswith(folder + '/') and (best is None or len(folder) > len(best)):
            best = folder
    if best is None:
        return None
    # A folder that holds other folders of the table owns only its own files and its win32/
    # layer: a new folder beside those must get its own row.
    rest = inner[len(best) + 1:].split('/')
    holds_others = any(f.startswith(best + '/') for f in table)
    if holds_others and not (len(rest) == 1 or (len(rest) == 2 and rest[0] == 'win32')):
        return None
    return best


def resolve(path, name, root):
    here = os.path.normpath(os.path.join(os.path.dirname(path), name))
    if os.path.isfile(os.path.join(ROOT, here)):
        return here
    for d in SEARCH[root]:
        candidate = os.path.normpath(os.path.join(d, name))
        if os.path.isfile(os.path.join(ROOT, candidate)):
            return candidate
    return None


def check_file(path, root, table, faults):
    """The includes of one source file against its folder's row; returns how many it has."""
    mine = folder_of(path, root, table)
    if mine is None:
        faults.append(f'{path}: in no folder of the layer table for {root}/ ({DOC})')
        return 0
    uses = table[mine][0]
    count = 0
    with open(os.path.join(ROOT, path), encoding='utf-8', errors='replace') as text:
        for n, line in enumerate(text, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            count += 1
            name = m.group(1)
            target = resolve(path, name, root)
            if target is None:
                faults.append(f'{path}:{n}: include "{name}" is no file of the repository')
                continue
            if target.startswith('include/') or target in uses:
                continue
            theirs = folder_of(target, root, table) if target.startswith(root + '/') else None
            if theirs == mine or theirs in uses:
                continue
            allowed = ', '.join(uses) if uses else 'nothing'
            faults.append(f'{path}:{n}: include "{name}" breaks the layer rule '
                          f'({root}/{mine}/ may use only {allowed})')
    return count


def main():
    tables = read_tables()
    faults = check_tables(tables)
    for root in SEARCH:
        if root not in tables:
            faults.append(f'{DOC}: no layer table for {root}/')
    checked = 0
    for root, table in tables.items():
        for top, dirs, files in os.walk(os.path.join(ROOT, root)):
            dirs.sort()
            for name in sorted(files):
                path = os.path.relpath(os.path.join(top, name), ROOT)
                if name.endswith(SOURCES) and not path.startswith(EXEMPT):
                    checked += check_file(path, root, table, faults)
    for f in faults:
        print(f)
    if faults:
        print(f'check-layers: {len(faults)} includes or table rows break the layers of {DOC}')
        return 1
    roots = ' and '.join(r + '/' for r in tables)
    print(f'check-layers: the {checked} includes of {roots} follow {DOC}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
