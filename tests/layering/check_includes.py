#!/usr/bin/env python3
"""Fails when a folder includes a header of a library its target does not link.

Every header is included from the one root app/ ("core/json.h"), so the compiler alone would let
any library reach any header; this table is the link graph of app/CMakeLists.txt written out.
"""
import os
import re
import sys

# folder (relative to the checkout) -> include prefixes it may use
ALLOWED = {
    'app/core': ['core/'],
    'app/network': ['core/', 'network/'],
    'app/storage': ['core/', 'storage/'],
    'app/security': ['core/', 'storage/', 'security/'],
    'app/playback': ['core/', 'playback/'],
    'app/updates': ['core/', 'network/', 'updates/'],
    'app/controller': ['core/', 'network/', 'storage/', 'security/', 'controller/'],
    'app/ui': ['core/', 'network/', 'storage/', 'security/', 'playback/', 'updates/', 'controller/', 'ui/'],
}
# Single files held to a narrower rule than their folder: the parser program links lumora_core only.
FILES = {
    'tools/lumora-cli/cmd_parsers.cpp': ['core/'],
    'tools/lumora-cli/cmd_category.cpp': ['core/'],
}
APP_PREFIXES = ('core/', 'network/', 'storage/', 'security/', 'playback/', 'updates/', 'controller/', 'ui/')
INCLUDE = re.compile(r'^\s*(?:#\s*include\s+|Q_MOC_INCLUDE\()"([^"]+)"', re.M)


def rule_for(rel):
    if rel in FILES:
        return FILES[rel]
    best = None
    for folder in ALLOWED:
        if rel.startswith(folder + '/') and (best is None or len(folder) > len(best)):
            best = folder
    return ALLOWED[best] if best else None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..'))
    faults = []
    checked = 0
    for top in ('app', 'tools'):
        for dirpath, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if not name.endswith(('.cpp', '.h')):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                allowed = rule_for(rel)
                if allowed is None:
                    continue
                checked += 1
                with open(path, encoding='utf-8') as f:
                    text = f.read()
                for target in INCLUDE.findall(text):
                    if target.startswith(APP_PREFIXES) and not target.startswith(tuple(allowed)):
                        faults.append(f'{rel}: includes "{target}" (may use {", ".join(allowed)})')
    for fault in faults:
        print(fault)
    print(f'{checked} files checked, {len(faults)} upward includes')
    return 1 if faults or checked == 0 else 0


if __name__ == '__main__':
    sys.exit(main())
