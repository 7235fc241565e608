#!/usr/bin/env python3
"""Checks that a load dump holds the given source text.

  check_roundtrip.py exact SOURCE DUMP   the dump is exactly the source framed
                                         as a dump of standard input
  check_roundtrip.py lines SOURCE DUMP   the dump's text, without line markers
                                         and blank lines, has the source's
                                         non-blank lines in order
"""
import sys

SEPARATOR = b'-' * 65 + b'\n'


def main():
    mode, source_path, dump_path = sys.argv[1:4]
    source = open(source_path, 'rb').read()
    dump = open(dump_path, 'rb').read()
    head = SEPARATOR + b'<stdin>:\n\n'
    tail = b'\n' + SEPARATOR
    if not dump.startswith(head) or not dump.endswith(tail):
        sys.exit('not a load dump of standard input')
    text = dump[len(head):-len(tail)]
    if mode == 'exact':
        if text != source:
            sys.exit('text differs: %d bytes in, %d bytes out' % (len(source), len(text)))
        return
    wanted = [l for l in source.split(b'\n') if l.strip()]
    got = [l for l in text.split(b'\n') if l.strip() and not l.startswith(b'# ')]
    if wanted != got:
        sys.exit('lines differ: %d in, %d out' % (len(wanted), len(got)))


if __name__ == '__main__':
    main()
