#!/usr/bin/env python3
"""How responsive fernls stays on a large file.

  lsp_latency.py FERNLS FERNC [--megabytes 1] [--requests 200]

Writes a program of about the given size with gen_program.py, opens it in
fernls and measures, on the same machine in the same run:
  - open to diagnostics: from didOpen until publishDiagnostics arrives;
  - change to diagnostics: from a didChange until the new diagnostics
    arrive (the server waits for typing to pause first: that pause is
    included);
  - hover and definition: the time of each request on names spread over
    the file, once the diagnostics are in;
  - fernc on the same file (to /dev/null), the peer of the diagnostics;
  - recovery from a crash: a request that crashes the server's worker (by
    the test hook FERNLS_TEST_CRASH_ON_REQUEST) until its error answer, and
    until the next hover is answered by the new worker, which analyses the
    file again first.
The issue's targets are diagnostics within 1 s and hover and definition
within 50 ms.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'lsp'))
from lsp_client import Client  # noqa: E402


def name_positions(text, count):
    """Positions (line, character) of identifiers spread evenly over the text."""
    lines = text.split('\n')
    found = []
    step = max(1, len(lines) // count)
    for n in range(0, len(lines), step):
        m = re.search(r'\b([a-z]\w*)\s*[=+\-*/<>(\[;,)]', lines[n])
        if m and m.group(1) not in ('int', 'float', 'bool', 'void', 'if', 'while', 'for', 'return', 'else', 'do'):
            found.append((n, m.start(1)))
    return found[:count]


def millis(seconds):
    return '%.1f ms' % (seconds * 1000)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    ap.add_argument('fernls')
    ap.add_argument('fernc')
    ap.add_argument('--megabytes', type=float, default=1.0)
    ap.add_argument('--requests', type=int, default=200)
    args = ap.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, 'big')
        subprocess.run([sys.executable, os.path.join(here, 'gen_program.py'), str(args.megabytes), prefix], check=True)
        path = prefix + '.fern'
        text = open(path).read()
        print('file: %d bytes, %d lines' % (len(text), text.count('\n')))

        start = time.monotonic()
        subprocess.run([args.fernc, path, '-o', os.devnull], check=True)
        print('fernc on the file:            ', millis(time.monotonic() - start))

        client = Client([args.fernls])
        client.initialize()
        uri = 'file://' + path
        start = time.monotonic()
        client.open(uri, text)
        published = client.wait_notification('textDocument/publishDiagnostics', timeout=120)
        print('open to diagnostics:          ', millis(time.monotonic() - start),
              '(%d diagnostics)' % len(published['diagnostics']))

        # An edit that breaks the last line, then one that mends it.
        last = text.count('\n') - 1
        for version, new in ((2, 'x'), (3, '')):
            start = time.monotonic()
            client.notify('textDocument/didChange', {
                'textDocument': {'uri': uri, 'version': version},
                'contentChanges': [{'range': {'start': {'line': last, 'character': 0},
                                              'end': {'line': last, 'character': 1 - len(new)}},
                                    'text': new + ('' if new else '')}]})
            client.wait_notification('textDocument/publishDiagnostics', lambda p, v=version: p.get('version') == v,
                                     timeout=120)
            print('change to diagnostics (v%d):   ' % version, millis(time.monotonic() - start))

        positions = name_positions(text, args.requests)
        for method in ('hover', 'definition'):
            times = []
            answered = 0
            for line, character in positions:
                start = time.monotonic()
                response = client.request('textDocument/' + method,
                                          {'textDocument': {'uri': uri}, 'position': {'line': line, 'character': character}})
                times.append(time.monotonic() - start)
                answered += response.get('result') is not None
            times.sort()
            print('%-10s median %s, 95th percentile %s, max %s (%d of %d answered)' % (
                method, millis(statistics.median(times)), millis(times[int(len(times) * 0.95)]), millis(times[-1]),
                answered, len(times)))
        client.stop()

        crashing = Client([args.fernls], env={'FERNLS_TEST_CRASH_ON_REQUEST': 'textDocument/references'})
        crashing.initialize()
        crashing.open(uri, text)
        crashing.wait_notification('textDocument/publishDiagnostics', timeout=120)
        line, character = positions[len(positions) // 2]
        where = {'textDocument': {'uri': uri}, 'position': {'line': line, 'character': character}}
        start = time.monotonic()
        error = crashing.request('textDocument/references', dict(where, context={}), timeout=120)
        answered = time.monotonic()
        hover = crashing.request('textDocument/hover', where, timeout=120)
        print('crash to error answer:        ', millis(answered - start), '(%s)' % error.get('error', {}).get('message'))
        print('crash to next hover answered: ', millis(time.monotonic() - start),
              '(%s)' % ('answered' if hover.get('result') else hover))
        crashing.stop()


if __name__ == '__main__':
    main()
