#!/usr/bin/env python3
"""Protocol tests of fernls: each request, the diagnostics against fernc's
own output, and the faults a client may send (bad JSON, unknown methods,
positions outside the document, parameters of the wrong type, a document
that changes while requests are queued).

  protocol_test.py FERNLS FERNC
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from lsp_client import Client  # noqa: E402

FERNLS = FERNC = None

# Every kind of name, nested functions and shadowing.
PROGRAM = '''\
extern void print_int(int n);
extern int[rows, cols] grid;
int total = 0;

int sum(int[n] values) {
    int acc = 0;
    for (int i = 0, n) {
        acc = acc + values[i] * 1;
    }
    return acc;
}

export int main() {
    int total = 5;
    int[3] values = [1, 2, 3];
    void report(int x) {
        int total = x * 2;
        print_int(total);
    }
    report(sum(values) + total);
    return rows * cols;
}
'''


def place(text, needle, occurrence=1, offset=0):
    """The protocol position of the n-th occurrence of `needle` (as a word),
    `offset` characters into it."""
    matches = [m.start() for m in re.finditer(r'(?<!\w)' + re.escape(needle) + r'(?!\w)', text)]
    start = matches[occurrence - 1] + offset
    line = text.count('\n', 0, start)
    return {'line': line, 'character': start - (text.rfind('\n', 0, start) + 1)}


def fernc_messages(path):
    """What fernc prints for a file, as (message, range) pairs of the protocol."""
    run = subprocess.run([FERNC, path, '-o', os.devnull], capture_output=True, cwd=os.path.dirname(path))
    out = []
    lines = run.stderr.decode('utf-8').split('\n')
    for n, line in enumerate(lines):
        m = re.match(r'File ".*", lines? (\d+)(?:-(\d+))?, characters? (\d+)(?:-(\d+))?:$', line)
        if m:
            first, last = int(m.group(1)), int(m.group(2) or m.group(1))
            a, b = int(m.group(3)), int(m.group(4) or m.group(3))
            out.append((as_shown(lines[n + 1]), ((first - 1, max(a - 1, 0)), (last - 1, b))))
        elif line.startswith('fernc: '):
            out.append((line, ((0, 0), (0, 0))))
        elif line.startswith(path + ':'):  # the preprocessor's
            m = re.match(r'.*?:(\d+):(?:(\d+):)? ', line)
            column = int(m.group(2) or 1)
            out.append((line, ((int(m.group(1)) - 1, column - 1), (int(m.group(1)) - 1, column))))
    return out


def as_shown(line):
    """A line as a terminal shows it: a carriage return goes back to its start."""
    shown = ''
    for part in line.split('\r'):
        shown = part + shown[len(part):]
    return shown


def protocol_messages(diagnostics):
    return [(d['message'], ((d['range']['start']['line'], d['range']['start']['character']),
                            (d['range']['end']['line'], d['range']['end']['character']))) for d in diagnostics]


class Session(unittest.TestCase):
    """One server per test class, on documents in a temporary directory."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix='fernls-test-')
        cls.client = Client([FERNLS], cwd=cls.dir)
        cls.client.initialize()
        cls.version = 1

    @classmethod
    def tearDownClass(cls):
        status = cls.client.stop()
        # The server writes no file: the directory holds only what the tests put there.
        cls.written = sorted(os.listdir(cls.dir))
        shutil.rmtree(cls.dir)
        assert status == 0, 'fernls ended with status %d' % status

    def open(self, name, text, on_disk=False):
        path = os.path.join(self.dir, name)
        if on_disk:
            with open(path, 'w') as f:
                f.write(text)
        uri = 'file://' + path
        self.client.open(uri, text)
        diagnostics = self.client.wait_notification('textDocument/publishDiagnostics', lambda p: p['uri'] == uri)
        return uri, diagnostics['diagnostics']

    def change(self, uri, text):
        type(self).version += 1
        version = self.version
        self.client.notify('textDocument/didChange', {'textDocument': {'uri': uri, 'version': version},
                                                      'contentChanges': [{'text': text}]})
        return self.client.wait_notification('textDocument/publishDiagnostics',
                                             lambda p: p['uri'] == uri and p.get('version') == version)['diagnostics']

    def ask(self, method, uri, position=None, **extra):
        params = {'textDocument': {'uri': uri}}
        if position is not None:
            params['position'] = position
        params.update(extra)
        return self.client.request('textDocument/' + method, params)

    def result(self, method, uri, position=None, **extra):
        response = self.ask(method, uri, position, **extra)
        self.assertIn('result', response, response)
        return response['result']


class Diagnostics(Session):
    CASES = {
        'undefined': 'export int main() { return x + y; }\n',
        'syntax': 'int f() {\n    return 1 +;\n}\n',
        'types': 'export int main() {\n    bool b = 1;\n    float f = 2;\n    return 1.5;\n}\n',
        'warning': 'export int main() {\n    int a = 7 / 0;\n    return a;\n}\n',
        'redeclared': 'int a;\nfloat a;\nvoid a() {}\n',
        'comment': 'int x; /* never closed\n',
        'multiline': 'export int main() {\n    return\n    1 +\n    true;\n}\n',
        'deep expression': 'export int main() { return ' + '(' * 100000 + '1' + ')' * 100000 + '; }\n',
        'deep functions': 'int f() { ' * 5001 + 'return 0; }' * 5001 + '\n',
        'tabs and utf-8': '// é ü\nexport int main() {\n\tint é;\n}\n',
    }

    def test_messages_are_fernc_s(self):
        for name, text in self.CASES.items():
            with self.subTest(name):
                path = os.path.join(self.dir, name.replace(' ', '_') + '.fern')
                _, diagnostics = self.open(os.path.basename(path), text, on_disk=True)
                expected = fernc_messages(path)
                self.assertTrue(expected or name == 'deep expression', 'fernc reports nothing for ' + name)
                self.assertEqual(protocol_messages(diagnostics), expected)
                self.assertTrue(all(d['source'] == 'fernc' for d in diagnostics))

    def test_nesting_too_deep_is_a_diagnostic(self):
        _, diagnostics = self.open('deep2.fern', self.CASES['deep functions'])
        self.assertEqual([d['message'] for d in diagnostics], ['Error: nesting too deep'])

    def test_columns_count_utf_16_units(self):
        line = 'export int main() { /* é, 😀 */ return missing; }'
        _, diagnostics = self.open('units.fern', line + '\n')
        start = len(line[:line.index('missing')].encode('utf-16-le')) // 2
        self.assertEqual(protocol_messages(diagnostics),
                         [('Error: undefined variable "missing"', ((0, start), (0, start + 7)))])
        uri = 'file://' + os.path.join(self.dir, 'units.fern')
        hover = self.result('hover', uri, {'line': 0, 'character': start + 2})
        self.assertIsNone(hover)  # an undefined name has no declaration
        self.assertEqual(self.result('documentSymbol', uri)[0]['selectionRange']['start'], {'line': 0, 'character': 11})

    def test_severity_of_a_warning(self):
        _, diagnostics = self.open('warn.fern', self.CASES['warning'])
        self.assertEqual([d['severity'] for d in diagnostics], [2])

    def test_cleared_when_fixed_and_back_on_change(self):
        uri, diagnostics = self.open('fix.fern', 'export int main() { return x; }\n')
        self.assertEqual(len(diagnostics), 1)
        self.assertEqual(self.change(uri, 'export int main() { return 0; }\n'), [])
        self.assertEqual(len(self.change(uri, 'export int main() { return 0 }\n')), 1)

    def test_incremental_changes(self):
        uri, _ = self.open('inc.fern', 'export int main() {\n    return 0;\n}\n')
        type(self).version += 1
        self.client.notify('textDocument/didChange', {
            'textDocument': {'uri': uri, 'version': self.version},
            'contentChanges': [{'range': {'start': {'line': 1, 'character': 11}, 'end': {'line': 1, 'character': 12}},
                                'text': 'missing'}]})
        diagnostics = self.client.wait_notification('textDocument/publishDiagnostics',
                                                    lambda p: p.get('version') == self.version)['diagnostics']
        self.assertEqual(protocol_messages(diagnostics), [('Error: undefined variable "missing"', ((1, 11), (1, 18)))])

    def test_preprocessor_with_the_file_s_directory(self):
        with open(os.path.join(self.dir, 'defs.h'), 'w') as f:
            f.write('#define LIMIT 10\nint helper(int a) { return a + LIMIT; }\n')
        text = '#include "defs.h"\nexport int main() {\n    return nothing + helper(LIMIT);\n}\n'
        path = os.path.join(self.dir, 'pp.fern')
        _, diagnostics = self.open('pp.fern', text, on_disk=True)
        self.assertEqual(protocol_messages(diagnostics), fernc_messages(path))
        self.assertEqual(protocol_messages(diagnostics)[0][1], ((2, 11), (2, 18)))

    def test_preprocessor_failure(self):
        text = 'int x;\n#include "absent.h"\n'
        path = os.path.join(self.dir, 'nofile.fern')
        _, diagnostics = self.open('nofile.fern', text, on_disk=True)
        self.assertEqual(protocol_messages(diagnostics), fernc_messages(path))
        self.assertIn('absent.h: No such file', diagnostics[0]['message'])

    def test_error_in_an_included_file(self):
        with open(os.path.join(self.dir, 'bad.h'), 'w') as f:
            f.write('int broken = missing;\n')
        _, diagnostics = self.open('incl.fern', 'int x;\n#include "bad.h"\n')
        self.assertEqual(len(diagnostics), 1)
        self.assertEqual(diagnostics[0]['message'], 'Error: undefined variable "missing"')
        self.assertEqual(diagnostics[0]['range'], {'start': {'line': 1, 'character': 0},
                                                   'end': {'line': 1, 'character': 16}})
        related = diagnostics[0]['relatedInformation'][0]['location']
        self.assertEqual(related['uri'], 'file://' + os.path.join(self.dir, 'bad.h'))
        self.assertEqual(related['range']['start'], {'line': 0, 'character': 13})


class Names(Session):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.uri = 'file://' + os.path.join(cls.dir, 'names.fern')
        cls.client.open(cls.uri, PROGRAM)
        cls.client.wait_notification('textDocument/publishDiagnostics')

    def hover(self, *where):
        return self.result('hover', self.uri, place(PROGRAM, *where))['contents']['value']

    def test_hover(self):
        cases = [
            (('values', 2), 'int[n] values', 'parameter of `sum`'),
            (('sum', 1), 'int sum(int[n] values)', 'function'),
            (('total', 1), 'int total', 'global variable'),
            (('total', 2), 'int total', 'local variable of `main`'),
            (('report', 1), 'void report(int x)', 'nested function of `main`'),
            (('i', 2), 'int i', 'loop variable of `sum` (read-only)'),
            (('n', 3), 'int n', 'dimension of array `values`: `int[n] values`'),
            (('rows', 2), 'int rows', 'dimension of array `grid`: `extern int[rows, cols] grid`'
             .replace('extern ', '')),
            (('print_int', 1), 'extern void print_int(int n)', 'function of another module'),
            (('main', 1), 'export int main()', 'exported function'),
            (('values', 3), 'int[3] values', 'local variable of `main`'),
        ]
        for where, code, what in cases:
            with self.subTest(where):
                self.assertEqual(self.hover(*where), '```fern\n%s\n```\n%s' % (code, what))

    def test_hover_on_expressions(self):
        for where, type_ in [(('*', 1, 0), 'int'), (('+', 2, 0), 'int'), (('*', 3, 0), 'int')]:
            with self.subTest(where):
                text = PROGRAM
                start = [m.start() for m in re.finditer(re.escape(where[0]), text)][where[1] - 1]
                position = {'line': text.count('\n', 0, start), 'character': start - text.rfind('\n', 0, start) - 1}
                self.assertIn('```fern\n%s\n```' % type_, self.result('hover', self.uri, position)['contents']['value'])

    def test_definition_follows_the_compiler_s_binding(self):
        cases = [
            (('total', 4), ('total', 3)),   # print_int(total) in report: report's own total
            (('total', 5), ('total', 2)),   # report(... + total) in main: main's total
            (('total', 2), ('total', 2)),   # a declaration is its own definition
            (('values', 4), ('values', 3)),  # sum(values): main's array
            (('values', 2), ('values', 1)),  # values[i] in sum: the parameter
            (('i', 2), ('i', 1)),
            (('n', 3), ('n', 2)),
            (('report', 2), ('report', 1)),
            (('cols', 2), ('cols', 1)),
        ]
        for use, declaration in cases:
            with self.subTest(use):
                location = self.result('definition', self.uri, place(PROGRAM, *use))
                self.assertEqual(location['uri'], self.uri)
                self.assertEqual(location['range']['start'], place(PROGRAM, *declaration))

    def test_references(self):
        def starts(where, include):
            refs = self.result('references', self.uri, place(PROGRAM, *where), context={'includeDeclaration': include})
            return [r['range']['start'] for r in refs]
        self.assertEqual(starts(('total', 2), True), [place(PROGRAM, 'total', 2), place(PROGRAM, 'total', 5)])
        self.assertEqual(starts(('total', 3), False), [place(PROGRAM, 'total', 4)])
        self.assertEqual(starts(('sum', 2), True), [place(PROGRAM, 'sum', 1), place(PROGRAM, 'sum', 2)])

    def test_nothing_at_a_blank_or_a_keyword(self):
        for position in [place(PROGRAM, 'return', 1), {'line': 3, 'character': 0}]:
            self.assertIsNone(self.result('definition', self.uri, position))
            self.assertIsNone(self.result('references', self.uri, position))

    def test_document_symbols(self):
        symbols = self.result('documentSymbol', self.uri)
        outline = [(s['name'], s['kind'], [c['name'] for c in s['children']]) for s in symbols]
        self.assertEqual(outline, [('print_int', 12, []), ('grid', 13, []), ('total', 13, []), ('sum', 12, []),
                                   ('main', 12, ['report'])])
        main = symbols[4]
        self.assertEqual(main['selectionRange']['start'], place(PROGRAM, 'main'))
        self.assertEqual(main['range']['end'], {'line': 21, 'character': 1})

    def test_completion_offers_what_is_in_scope(self):
        position = place(PROGRAM, 'print_int', 2)
        items = self.result('completion', self.uri, position)['items']
        labels = [i['label'] for i in items]
        for name in ['x', 'total', 'values', 'report', 'main', 'sum', 'grid', 'rows', 'print_int', 'while', 'float']:
            self.assertIn(name, labels)
        for name in ['acc', 'i', 'n']:  # in another function
            self.assertNotIn(name, labels)
        self.assertEqual(labels.count('total'), 1)
        total = next(i for i in items if i['label'] == 'total')
        self.assertEqual(total['detail'], 'int total')  # the innermost one

    def test_semantic_tokens(self):
        legend = self.client.request('initialize', {'capabilities': {}})  # a second initialize is answered too
        self.assertIn('result', legend)
        data = self.result('semanticTokens/full', self.uri)['data']
        tokens, line, character = {}, 0, 0
        lines = PROGRAM.split('\n')
        for i in range(0, len(data), 5):
            line += data[i]
            character = data[i + 1] if data[i] else character + data[i + 1]
            tokens.setdefault(lines[line][character:character + data[i + 2]], set()).add((data[i + 3], data[i + 4]))
        function, variable, parameter, type_ = range(4)
        declaration, readonly, static, global_ = 1, 2, 4, 8
        self.assertIn((function, declaration), tokens['sum'])
        self.assertIn((function, 0), tokens['report'])
        self.assertIn((parameter, declaration), tokens['values'])
        self.assertIn((variable, declaration | static | global_), tokens['total'])
        self.assertIn((variable, readonly), tokens['i'])
        self.assertEqual(tokens['int'], {(type_, 0)})
        self.assertNotIn('return', tokens)


class Recovery(Session):
    TEXT = ('int first(int a) {\n    return a;\n}\n\n'
            'int broken(int b) {\n    if (b) {\n    return b +;\n}\n\n'
            'int[2] table = [1, 2];\n'
            'int last(int c) {\n    return first(c) + table[0];\n}\n')

    def test_outline_and_definitions_survive_a_syntax_error(self):
        uri, diagnostics = self.open('recover.fern', self.TEXT)
        self.assertEqual([d['message'] for d in diagnostics], ['Error: syntax error'])
        names = [s['name'] for s in self.result('documentSymbol', uri)]
        self.assertEqual(names, ['first', 'table', 'last'])
        location = self.result('definition', uri, place(self.TEXT, 'first', 2))
        self.assertEqual(location['range']['start'], place(self.TEXT, 'first', 1))
        location = self.result('definition', uri, place(self.TEXT, 'table', 2))
        self.assertEqual(location['range']['start'], place(self.TEXT, 'table', 1))

    def test_the_function_being_typed_keeps_its_names(self):
        text = ('int g = 1;\n'
                'int f(int p) {\n'
                '    int local = p;\n'
                '    int inner(int q) { return q; }\n'
                '    lo\n'
                '    return local + g;\n'
                '}\n')
        uri, diagnostics = self.open('typing.fern', text)
        self.assertEqual([d['message'] for d in diagnostics], ['Error: syntax error'])
        items = self.result('completion', uri, {'line': 4, 'character': 6})['items']
        self.assertEqual([i['label'] for i in items if i['kind'] != 14], ['local', 'p', 'inner', 'g', 'f'])
        location = self.result('definition', uri, place(text, 'local', 2))
        self.assertEqual(location['range']['start'], place(text, 'local', 1))

    def test_nothing_to_recover(self):
        uri, diagnostics = self.open('garbage.fern', '}}} ((( @\n')
        self.assertEqual(len(diagnostics), 1)
        self.assertEqual(self.result('documentSymbol', uri), [])
        self.assertIsNone(self.result('hover', uri, {'line': 0, 'character': 1}))


class Rename(Session):
    TEXT = ('int count = 0;\n'
            'int other = 1;\n'
            'int bump(int by) {\n'
            '    int step = by;\n'
            '    count = count + step;\n'
            '    return count;\n'
            '}\n'
            'export int main() {\n'
            '    int local = bump(2);\n'
            '    int inner() { return count + local; }\n'
            '    return inner();\n'
            '}\n')

    def rename(self, where, new_name):
        return self.ask('rename', self.uri, place(self.TEXT, *where), newName=new_name)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.uri = 'file://' + os.path.join(cls.dir, 'rename.fern')
        cls.client.open(cls.uri, cls.TEXT)
        cls.client.wait_notification('textDocument/publishDiagnostics')

    def apply(self, edit):
        lines = self.TEXT.split('\n')
        for change in sorted(edit['changes'][self.uri], key=lambda c: (c['range']['start']['line'],
                                                                      c['range']['start']['character']), reverse=True):
            start, end = change['range']['start'], change['range']['end']
            self.assertEqual(start['line'], end['line'])
            line = lines[start['line']]
            lines[start['line']] = line[:start['character']] + change['newText'] + line[end['character']:]
        return '\n'.join(lines)

    def test_renames_every_reference(self):
        renamed = self.apply(self.rename(('count', 3), 'tally')['result'])
        self.assertEqual(renamed, self.TEXT.replace('count', 'tally'))
        renamed = self.apply(self.rename(('bump', 2), 'increase')['result'])
        self.assertEqual(renamed, self.TEXT.replace('bump', 'increase'))
        renamed = self.apply(self.rename(('local', 2), 'x')['result'])
        self.assertEqual(renamed, self.TEXT.replace('local', 'x'))

    def test_prepare_rename(self):
        result = self.result('prepareRename', self.uri, place(self.TEXT, 'step', 2))
        self.assertEqual(result['placeholder'], 'step')
        self.assertIsNone(self.result('prepareRename', self.uri, place(self.TEXT, 'return')))

    def test_refused(self):
        cases = [
            (('count', 1), '9lives', 'not a valid name'),
            (('count', 1), 'while', 'not a valid name'),
            (('count', 1), 'a-b', 'not a valid name'),
            (('count', 1), '', 'not a valid name'),
            (('count', 1), 'other', 'already declared'),     # a second global of that name
            (('step', 1), 'by', 'already declared'),         # a parameter of the same function
            (('local', 1), 'count', 'would refer to another declaration'),  # hides the global in inner
            (('other', 1), 'step', 'would refer to another declaration'),   # no use of other: no clash
        ]
        for where, new_name, why in cases[:-1]:
            with self.subTest(new_name=new_name):
                response = self.rename(where, new_name)
                self.assertIn('error', response)
                self.assertIn(why, response['error']['message'])
        self.assertIn('result', self.rename(cases[-1][0], cases[-1][1]))  # no use of other: no clash
        self.assertIn('error', self.ask('rename', self.uri, {'line': 0, 'character': 0}, newName='x'))


class Faults(Session):
    def test_bad_json_then_goes_on(self):
        self.client.send_raw(b'Content-Length: 9\r\n\r\n{"oops": ')
        self.assertEqual(self.client.response(None)['error']['code'], -32700)
        self.client.send_raw(b'Content-Length: 2\r\n\r\n[]')
        self.assertEqual(self.client.response(None)['error']['code'], -32600)
        uri, _ = self.open('after_bad.fern', 'int x;\n')
        self.assertIsNotNone(self.result('hover', uri, {'line': 0, 'character': 4}))

    def test_unknown_methods(self):
        self.assertEqual(self.client.request('textDocument/inlayHint', {})['error']['code'], -32601)
        self.client.notify('workspace/somethingNew', {})  # a notification needs no answer
        self.assertEqual(self.client.request('shutdownNow', {})['error']['code'], -32601)

    def test_positions_outside_the_document(self):
        uri, _ = self.open('small.fern', 'int x;\n')
        for position in [{'line': 99, 'character': 0}, {'line': 0, 'character': 999}, {'line': -1, 'character': 0},
                         {'line': 1, 'character': 0}]:
            for method in ['hover', 'definition', 'references', 'completion', 'prepareRename']:
                with self.subTest(method=method, position=position):
                    self.assertIn('result', self.ask(method, uri, position))
        self.assertIn('error', self.ask('rename', uri, {'line': 99, 'character': 0}, newName='y'))

    def test_a_failing_request_is_answered_with_an_error(self):
        uri, _ = self.open('fails.fern', 'int x;\n')
        for params in [{'textDocument': {'uri': uri}, 'position': 'here'},
                       {'textDocument': {'uri': uri}},
                       {'textDocument': {'uri': 'file:///not/open.fern'}, 'position': {'line': 0, 'character': 0}},
                       {}]:
            with self.subTest(params=params):
                response = self.client.request('textDocument/hover', params)
                self.assertIn(response['error']['code'], (-32602, -32603))
        self.assertIsNotNone(self.result('hover', uri, {'line': 0, 'character': 4}))

    def test_document_changing_while_requests_wait(self):
        uri, _ = self.open('moving.fern', 'int a;\nint b;\n')
        # A request queued behind a change sees the change; one queued
        # before it sees the text before; both are answered.
        hover = {'textDocument': {'uri': uri}, 'position': {'line': 0, 'character': 4}}
        first = self.client.request_async('textDocument/hover', hover)
        type(self).version += 1
        self.client.notify('textDocument/didChange', {'textDocument': {'uri': uri, 'version': self.version},
                                                      'contentChanges': [{'text': 'int renamed;\nint b;\n'}]})
        second = self.client.request_async('textDocument/hover', hover)
        self.client.notify('textDocument/didChange', {'textDocument': {'uri': uri, 'version': self.version + 1},
                                                      'contentChanges': [{'text': '\n\n\n'}]})
        third = self.client.request_async('textDocument/hover', hover)
        self.assertIn('int a', self.client.response(first)['result']['contents']['value'])
        self.assertIn('int renamed', self.client.response(second)['result']['contents']['value'])
        self.assertIsNone(self.client.response(third)['result'])
        # Diagnostics only for the text as it ends, once typing pauses.
        final = self.client.wait_notification('textDocument/publishDiagnostics', lambda p: p['uri'] == uri)
        self.assertEqual(final['version'], self.version + 1)
        self.assertEqual(final['diagnostics'][0]['message'], 'Error: syntax error')

    def test_changes_outside_the_document_are_ignored_with_the_others(self):
        uri, _ = self.open('outside.fern', 'int a;\n')
        type(self).version += 1
        self.client.notify('textDocument/didChange', {
            'textDocument': {'uri': uri, 'version': self.version},
            'contentChanges': [{'text': 'int b;\n'},
                               {'range': {'start': {'line': 9, 'character': 0}, 'end': {'line': 9, 'character': 1}},
                                'text': 'x'}]})
        self.assertIn('int a', self.result('hover', uri, {'line': 0, 'character': 4})['contents']['value'])

    def test_close_clears_the_diagnostics(self):
        uri, diagnostics = self.open('closing.fern', 'int x = y;\n')
        self.assertEqual(len(diagnostics), 1)
        self.client.notify('textDocument/didClose', {'textDocument': {'uri': uri}})
        self.assertEqual(self.client.wait_notification('textDocument/publishDiagnostics',
                                                       lambda p: p['uri'] == uri)['diagnostics'], [])
        self.assertIn('error', self.ask('hover', uri, {'line': 0, 'character': 4}))


class Crashes(unittest.TestCase):
    """A crash of the server's work (made here by a test hook, as a fault in
    the compiler would make it) answers with an error and the server goes
    on, with the documents as the client last changed them."""

    def start(self, **env):
        self.client = Client([FERNLS], env=env)
        self.client.initialize()
        self.addCleanup(lambda: self.assertEqual(self.client.stop(), 0))

    def open(self, name, text):
        uri = 'file:///crash/' + name
        self.client.open(uri, text)
        return uri, self.client.wait_notification('textDocument/publishDiagnostics', lambda p: p['uri'] == uri)

    def hover(self, uri, line, character):
        return self.client.request('textDocument/hover', {'textDocument': {'uri': uri},
                                                          'position': {'line': line, 'character': character}})

    def test_a_request_that_crashes_is_answered_with_an_error(self):
        self.start(FERNLS_TEST_CRASH_ON_REQUEST='textDocument/references')
        uri, _ = self.open('a.fern', 'int a;\nint b;\n')
        self.client.notify('textDocument/didChange', {
            'textDocument': {'uri': uri, 'version': 2},
            'contentChanges': [{'range': {'start': {'line': 1, 'character': 4}, 'end': {'line': 1, 'character': 5}},
                                'text': 'bee'}]})
        where = {'textDocument': {'uri': uri}, 'position': {'line': 0, 'character': 4}, 'context': {}}
        crashing = self.client.request_async('textDocument/references', where)
        waiting = self.client.request_async('textDocument/hover', dict(where, position={'line': 1, 'character': 5}))
        error = self.client.response(crashing)['error']
        self.assertEqual(error['code'], -32603)
        self.assertIn('crashed', error['message'])
        # The request behind it, and the next ones, see the changed text.
        self.assertIn('int bee', self.client.response(waiting)['result']['contents']['value'])
        self.assertIn('int a', self.hover(uri, 0, 4)['result']['contents']['value'])
        self.assertEqual(self.client.request('textDocument/references', where)['error']['code'], -32603)
        self.assertIn('int bee', self.hover(uri, 1, 5)['result']['contents']['value'])

    def test_a_text_that_crashes_the_analysis_is_left_out_until_it_changes(self):
        self.start(FERNLS_TEST_CRASH_ON_TEXT='crash_here')
        good, _ = self.open('good.fern', 'int kept;\n')
        bad, published = self.open('bad.fern', 'int crash_here = missing;\n')
        self.assertEqual([(d['source'], d['severity']) for d in published['diagnostics']], [('fernls', 1)])
        self.assertIn('crashed', published['diagnostics'][0]['message'])
        self.assertEqual(self.hover(bad, 0, 4)['error']['code'], -32803)
        self.assertIn('int kept', self.hover(good, 0, 4)['result']['contents']['value'])
        self.client.notify('textDocument/didChange', {'textDocument': {'uri': bad, 'version': 2},
                                                      'contentChanges': [{'text': 'int fixed = missing;\n'}]})
        published = self.client.wait_notification('textDocument/publishDiagnostics',
                                                   lambda p: p['uri'] == bad and p.get('version') == 2)
        self.assertEqual([d['message'] for d in published['diagnostics']], ['Error: undefined variable "missing"'])
        self.assertIn('int fixed', self.hover(bad, 0, 4)['result']['contents']['value'])


class Lifecycle(unittest.TestCase):
    def run_server(self, messages):
        client = Client([FERNLS])
        for method, params, is_request in messages:
            if is_request:
                client.request(method, params)
            else:
                client.notify(method, params)
        return client.wait(), client

    def test_exit_status(self):
        status, _ = self.run_server([('initialize', {'capabilities': {}}, True), ('shutdown', None, True),
                                     ('exit', None, False)])
        self.assertEqual(status, 0)
        status, _ = self.run_server([('initialize', {'capabilities': {}}, True), ('exit', None, False)])
        self.assertEqual(status, 1)

    def test_requests_before_initialize_and_after_shutdown(self):
        client = Client([FERNLS])
        self.assertEqual(client.request('textDocument/hover', {})['error']['code'], -32002)
        client.initialize()
        client.request('shutdown', None)
        self.assertEqual(client.request('textDocument/hover', {})['error']['code'], -32600)
        client.notify('exit', None)
        self.assertEqual(client.wait(), 0)

    def test_end_of_input(self):
        client = Client([FERNLS])
        client.initialize()
        client.process.stdin.close()
        status = client.process.wait(timeout=30)
        client.process.stdout.close()
        client.process.stderr.close()
        self.assertEqual(status, 1)


if __name__ == '__main__':
    FERNLS, FERNC = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
