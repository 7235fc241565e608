#!/usr/bin/env python3
"""A stand-in for fernls in the editor tests: answers `initialize` with no
capabilities, records every method it receives in the file named by its
first argument, and ends on `exit`."""
import json
import sys


def read_message(stream):
    length = None
    while True:
        line = stream.readline()
        if not line:
            return None
        line = line.strip()
        if not line:
            break
        name, _, value = line.decode('ascii').partition(':')
        if name.lower() == 'content-length':
            length = int(value)
    return json.loads(stream.read(length))


def send(stream, message):
    body = json.dumps(message).encode('utf-8')
    stream.write(b'Content-Length: %d\r\n\r\n' % len(body) + body)
    stream.flush()


def main():
    log = open(sys.argv[1], 'a', encoding='utf-8')
    while True:
        message = read_message(sys.stdin.buffer)
        if message is None:
            return
        method = message.get('method', '')
        log.write(method + '\n')
        log.flush()
        if method == 'initialize':
            send(sys.stdout.buffer, {'jsonrpc': '2.0', 'id': message['id'],
                                     'result': {'capabilities': {'textDocumentSync': 1},
                                                'serverInfo': {'name': 'fake fernls'}}})
        elif method == 'shutdown':
            send(sys.stdout.buffer, {'jsonrpc': '2.0', 'id': message['id'], 'result': None})
        elif method == 'exit':
            return


if __name__ == '__main__':
    main()
