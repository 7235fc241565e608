"""A small client of the Language Server Protocol for the tests and the
benchmark of fernls: starts the server, sends requests and notifications,
and reads its messages, keeping the notifications apart."""
import json
import os
import select
import subprocess
import time


class Client:
    def __init__(self, command, cwd=None, env=None):
        self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, cwd=cwd,
                                        env=None if env is None else dict(os.environ, **env))
        self.next_id = 1
        self.buffer = b''
        self.notifications = []

    def send_raw(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def send(self, message):
        body = json.dumps(message).encode('utf-8')
        self.send_raw(b'Content-Length: %d\r\n\r\n' % len(body) + body)

    def notify(self, method, params):
        self.send({'jsonrpc': '2.0', 'method': method, 'params': params})

    def request_async(self, method, params):
        self.next_id += 1
        self.send({'jsonrpc': '2.0', 'id': self.next_id, 'method': method, 'params': params})
        return self.next_id

    def request(self, method, params, timeout=30):
        """The response (result or error) to a new request."""
        return self.response(self.request_async(method, params), timeout)

    def response(self, request_id, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            message = self.read(deadline)
            if 'method' in message:
                self.notifications.append(message)
            elif message.get('id') == request_id:
                return message

    def wait_notification(self, method, predicate=lambda params: True, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            for i, n in enumerate(self.notifications):
                if n['method'] == method and predicate(n['params']):
                    return self.notifications.pop(i)['params']
            message = self.read(deadline)
            if 'method' in message:
                self.notifications.append(message)

    def read(self, deadline):
        while True:
            header_end = self.buffer.find(b'\r\n\r\n')
            if header_end >= 0:
                length = None
                for line in self.buffer[:header_end].split(b'\r\n'):
                    name, _, value = line.partition(b':')
                    if name.strip().lower() == b'content-length':
                        length = int(value)
                start = header_end + 4
                if length is not None and len(self.buffer) >= start + length:
                    body = self.buffer[start:start + length]
                    self.buffer = self.buffer[start + length:]
                    return json.loads(body)
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise TimeoutError('no message from the server')
            ready, _, _ = select.select([self.process.stdout], [], [], remaining)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 1 << 20)
                if not chunk:
                    raise EOFError('the server ended')
                self.buffer += chunk

    def initialize(self):
        result = self.request('initialize', {'processId': os.getpid(), 'rootUri': None, 'capabilities': {}})
        self.notify('initialized', {})
        return result

    def open(self, uri, text, version=1):
        self.notify('textDocument/didOpen',
                    {'textDocument': {'uri': uri, 'languageId': 'fern', 'version': version, 'text': text}})

    def stop(self):
        """Shuts the server down; its exit status."""
        self.request('shutdown', None)
        self.notify('exit', None)
        return self.wait()

    def wait(self):
        """The server's exit status, once it has ended."""
        status = self.process.wait(timeout=30)
        for stream in (self.process.stdin, self.process.stdout, self.process.stderr):
            stream.close()
        return status
