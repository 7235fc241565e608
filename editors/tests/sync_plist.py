#!/usr/bin/env python3
"""The grammar for Sublime Text (sublime/Fern.tmLanguage, a property list)
is the JSON grammar of the VS Code extension written as a plist. Checks
that the two agree; with --update, writes the plist from the JSON."""
import json
import os
import plistlib
import sys

EDITORS = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
JSON_GRAMMAR = os.path.join(EDITORS, 'vscode', 'syntaxes', 'fern.tmLanguage.json')
PLIST_GRAMMAR = os.path.join(EDITORS, 'sublime', 'Fern.tmLanguage')


def expected_plist():
    with open(JSON_GRAMMAR, encoding='utf-8') as f:
        grammar = json.load(f)
    grammar.pop('$schema', None)
    return plistlib.dumps(grammar, sort_keys=True)


def main():
    expected = expected_plist()
    if '--update' in sys.argv[1:]:
        with open(PLIST_GRAMMAR, 'wb') as f:
            f.write(expected)
        print('wrote', os.path.relpath(PLIST_GRAMMAR, EDITORS))
        return 0
    with open(PLIST_GRAMMAR, 'rb') as f:
        actual = f.read()
    if actual != expected:
        print('FAIL: sublime/Fern.tmLanguage differs from vscode/syntaxes/fern.tmLanguage.json;'
              ' run editors/tests/sync_plist.py --update')
        return 1
    print('sublime grammar: in step with the JSON grammar')
    return 0


if __name__ == '__main__':
    sys.exit(main())
