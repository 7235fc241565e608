"""Golden-file tests: run fernc on a program and compare everything it does.

A test is a file <name>.fern (a program), <name>.s (assembly) or <name>.cmd
(a command line only). Its first lines hold directives (in assembly, with
";" in place of "//"):

  // RUN: <arguments>      arguments of fernc, split as the shell would;
                           %s is the test file's name (the test runs in its
                           directory, so messages show the bare name); when
                           %s is absent and the file is a program, the name is
                           appended, unless the arguments end with "< FILE",
                           which feeds FILE (%s: the test itself) on standard
                           input; otherwise standard input is empty

A RUN line that starts with "fernc", "fernvm", "cd", "cp", "echo" or
"printf" is instead a shell command line, run by /bin/sh in the test's directory with the build's programs first
on PATH, so pipelines such as "fernc %s | fernvm -" work; %s is replaced
as above, %S by the test's own directory and %t by a scratch directory. Its status is that of
the last command of a pipeline.

A test may have several RUN lines; each is a separate run.

A table of small cases is a file <name>.cases: after its RUN lines, every
other non-empty line that does not start with "//" is a Python string literal
holding one source text (escapes such as \x01 give any byte). Each case is
written to "case.fern" ("case.s" for a file <name>.s.cases) in a scratch
directory and the RUN lines are applied
to it; the .expect file lists the cases in order.
The expected result is <name>.expect: for each run, a header line
"=== run N: status S", then "--- stdout" and "--- stderr" sections holding the
exact bytes. A section whose text does not end in a newline has the header
"--- stdout (no newline at end)" and so on.

Run lit with --param update=1 to (re)write the .expect files from the actual
output instead of comparing.
"""
import ast
import os
import shlex
import subprocess
import tempfile

import lit.formats
import lit.Test

TIMEOUT_SECONDS = 300


SHELL_TOOLS = ('fernc', 'fernvm', 'cd', 'cp', 'echo', 'printf')


def run_lines(path):
    runs = []
    marker = ';' if path.endswith('.s') else '//'
    with open(path, 'rb') as f:
        for raw in f:
            line = raw.decode('utf-8', 'replace').rstrip('\n').rstrip('\r')
            if not line.startswith(marker):
                break
            body = line[len(marker):].strip()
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

    def run_shell(self, test, run, directory, name):
        env = dict(test.config.environment)
        tools = os.path.dirname(test.config.fernc)
        env['PATH'] = tools + os.pathsep + os.environ.get('PATH', '/usr/bin:/bin')
        with tempfile.TemporaryDirectory() as scratch:
            source_dir = os.path.dirname(test.getSourcePath())
            command = (run.replace('%s', shlex.quote(name)).replace('%t', shlex.quote(scratch))
                       .replace('%S', shlex.quote(source_dir)))
            try:
                proc = subprocess.run(['/bin/sh', '-c', command], cwd=directory, input=b'',
                                      capture_output=True, timeout=TIMEOUT_SECONDS, env=env)
            except subprocess.TimeoutExpired:
                raise RuntimeError('timed out: %s' % command)
        return (proc.returncode, proc.stdout, proc.stderr)

    def run_all(self, test, runs, directory, name, is_program):
        results = []
        for run in runs:
            if run.split(' ', 1)[0] in SHELL_TOOLS:
                results.append(self.run_shell(test, run, directory, name))
                continue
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
                if is_program and stdin is None:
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
                raise RuntimeError('timed out: %s' % ' '.join(argv))
            results.append((proc.returncode, proc.stdout, proc.stderr))
        return render(results)

    def run_cases(self, test, runs, path):
        out = []
        with open(path, 'rb') as f:
            lines = f.read().decode('utf-8').splitlines()
        case_name = 'case.s' if path.endswith('.s.cases') else 'case.fern'
        with tempfile.TemporaryDirectory() as scratch:
            for line in lines:
                if not line.strip() or line.startswith('//'):
                    continue
                text = ast.literal_eval(line)
                with open(os.path.join(scratch, case_name), 'wb') as f:
                    f.write(text.encode('latin-1'))
                out.append(b'##### case ' + line.encode('utf-8') + b'\n')
                out.append(self.run_all(test, runs, scratch, case_name, True))
        return b''.join(out)

    def execute(self, test, lit_config):
        path = test.getSourcePath()
        directory, name = os.path.split(path)
        runs = run_lines(path)
        if not runs:
            return lit.Test.FAIL, 'no RUN line'
        try:
            if path.endswith('.cases'):
                actual = self.run_cases(test, runs, path)
            else:
                actual = self.run_all(test, runs, directory, name, path.endswith('.fern'))
        except RuntimeError as e:
            return lit.Test.FAIL, str(e)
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
