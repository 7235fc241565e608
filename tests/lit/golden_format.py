"""Golden-file tests: run fernc on a program and compare everything it does.

A test is a file <name>.fern (a program) or <name>.cmd (a command line only).
Its first lines hold directives:

  // RUN: <arguments>      arguments of fernc, split as the shell would;
                           %s is the test file's name (the test runs in its
                           directory, so messages show the bare name); when
                           %s is absent and the file is a program, the name is
                           appended, unless the arguments end with "< FILE",
                           which feeds FILE (%s: the test itself) on standard
                           input; otherwise standard input is empty

A test may have several RUN lines; each is a separate run of the compiler.
The expected result is <name>.expect: for each run, a header line
"=== run N: status S", then "--- stdout" and "--- stderr" sections holding the
exact bytes. A section whose text does not end in a newline has the header
"--- stdout (no newline at end)" and so on.

Run lit with --param update=1 to (re)write the .expect files from the actual
output instead of comparing.
"""
import os
import shlex
import subprocess

import lit.formats
import lit.Test

TIMEOUT_SECONDS = 300


def run_lines(path):
    runs = []
    with open(path, 'rb') as f:
        for raw in f:
            line = raw.decode('utf-8', 'replace').rstrip('\n').rstrip('\r')
            if not line.startswith('//'):
                break
            body = line[2:].strip()
            if body.startswith('RUN:'):
                runs.append(body[4:].strip())
    return runs


def render(results):
    out = []
    for i, (status, stdout, stderr) in enumerate(results, 1):
        out.append(b'=== run %d: status %d\n' % (i, status))
        for name, data in ((b'stdout', stdout), (b'stderr', stderr)):
            if data and not data.endswith(b'\n'):
                out.append(b'--- ' + name + b' (no newline at end)\n' + data + b'\n')
            else:
                out.append(b'--- ' + name + b'\n' + data)
    return b''.join(out)


class GoldenTest(lit.formats.FileBasedTest):
    def __init__(self, update=False):
        super().__init__()
        self.update = update

    def execute(self, test, lit_config):
        path = test.getSourcePath()
        directory, name = os.path.split(path)
        runs = run_lines(path)
        if not runs:
            return lit.Test.FAIL, 'no RUN line'
        results = []
        for run in runs:
            # Argument zero is the bare name, so the usage text is the same
            # wherever the build lives.
            argv = ['fernc']
            words = shlex.split(run)
            stdin = None
            if len(words) >= 2 and words[-2] == '<':
                stdin = words[-1]
                words = words[:-2]
            if '%s' in words:
                argv += [name if w == '%s' else w for w in words]
            else:
                argv += words
                if path.endswith('.fern') and stdin is None:
                    argv.append(name)
            stdin_data = b''
            if stdin is not None:
                source = name if stdin == '%s' else stdin
                with open(os.path.join(directory, source), 'rb') as f:
                    stdin_data = f.read()
            try:
                proc = subprocess.run(argv, executable=test.config.fernc, cwd=directory,
                                      input=stdin_data, capture_output=True,
                                      timeout=TIMEOUT_SECONDS, env=test.config.environment)
            except subprocess.TimeoutExpired:
                return lit.Test.FAIL, 'timed out: %s' % ' '.join(argv)
            results.append((proc.returncode, proc.stdout, proc.stderr))
        actual = render(results)
        expect_path = os.path.splitext(path)[0] + '.expect'
        if self.update:
            with open(expect_path, 'wb') as f:
                f.write(actual)
            return lit.Test.PASS, 'updated'
        try:
            with open(expect_path, 'rb') as f:
                expected = f.read()
        except FileNotFoundError:
            return lit.Test.FAIL, 'missing %s (run with --param update=1)' % expect_path
        if actual == expected:
            return lit.Test.PASS, ''
        import difflib
        diff = difflib.unified_diff(expected.decode('utf-8', 'replace').splitlines(True),
                                    actual.decode('utf-8', 'replace').splitlines(True),
                                    'expected', 'actual')
        return lit.Test.FAIL, ''.join(diff)
