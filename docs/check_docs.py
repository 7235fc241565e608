#!/usr/bin/env python3
"""Keeps the documentation true: runs its examples and compares its pages.

Examples live as files under docs/examples/ and docs/diagnostics/. Each
session file NAME.t is a terminal transcript: a line starting with "$ " is
a command, the lines after it up to the next command are what it prints
(standard output and standard error together). A command that fails must be
followed by "$ echo $?" and its status; a line ending in " (esc)" holds
control characters written as \\r, \\t or \\xNN. The commands run with sh in
a fresh copy of the folder, with fernc and fernvm first on the PATH.

The pages include those files: a line
    <!-- file: examples/hello.fern -->
right before a fenced block says that the block holds that file (path
relative to the page), byte for byte. Every `c` and `console` block of a page
must be such an include, and every .fern file must be used by a transcript.

    check_docs.py --bin BUILD_DIR            check everything
    check_docs.py --bin BUILD_DIR --update   rewrite the transcripts from
                                             real runs and the pages' blocks
                                             from the files; review the diff
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

DOCS = os.path.dirname(os.path.abspath(__file__))
EXAMPLE_DIRS = ['examples', 'diagnostics']
PAGES = ['../README.md', 'guide.md', 'diagnostics.md', 'machine.md']
CHECKED_LANGS = {'c', 'console'}
MARKER = re.compile(r'^<!-- file: (\S+) -->$')
FENCE = re.compile(r'^(```+)(\S*)\s*$')
COMMAND_TIMEOUT = 60


def read(path):
    with open(path, encoding='utf-8', newline='') as f:
        return f.read()


def write(path, text):
    with open(path, 'w', encoding='utf-8', newline='') as f:
        f.write(text)


# --- transcripts -------------------------------------------------------------

def escape_line(line):
    if all(c == '\t' or ' ' <= c < '\x7f' or c > '\x9f' for c in line):
        return line
    out = []
    for c in line:
        if c == '\r':
            out.append('\\r')
        elif c == '\t':
            out.append('\\t')
        elif c == '\\':
            out.append('\\\\')
        elif c < ' ' or '\x7f' <= c <= '\x9f':
            out.append('\\x%02x' % ord(c))
        else:
            out.append(c)
    return ''.join(out) + ' (esc)'


def render_output(raw):
    """The output as a transcript shows it: one entry per line."""
    text = raw.decode('utf-8', errors='backslashreplace')
    lines = text.split('\n')
    if lines and lines[-1] == '':
        lines.pop()
    else:
        lines[-1] += ' (no end of line)' if lines else ''
    return [escape_line(line) for line in lines]


def parse_transcript(text):
    """[(command, [expected lines])] in order."""
    steps = []
    for line in text.split('\n')[:-1] if text.endswith('\n') else text.split('\n'):
        if line.startswith('$ '):
            steps.append((line[2:], []))
        elif steps:
            steps[-1][1].append(line)
        else:
            raise ValueError('output before the first command: %r' % line)
    return steps


def run_transcript(path, bindir):
    """Runs a transcript in a copy of its folder; returns the text it gives."""
    folder = os.path.dirname(path)
    steps = parse_transcript(read(path))
    env = dict(os.environ)
    env['PATH'] = bindir + os.pathsep + env.get('PATH', '')
    env['LC_ALL'] = 'C'
    lines = []
    with tempfile.TemporaryDirectory(prefix='fern-docs-') as tmp:
        work = os.path.join(tmp, os.path.basename(folder))
        shutil.copytree(folder, work)
        status = 0
        for command, _ in steps:
            lines.append('$ ' + command)
            if command == 'echo $?':
                lines.append(str(status))
                status = 0
                continue
            if status != 0:
                raise AssertionError('%s: a command failed with status %d and no "$ echo $?" follows it'
                                     % (path, status))
            result = subprocess.run(['sh', '-c', command], cwd=work, env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=COMMAND_TIMEOUT)
            lines.extend(render_output(result.stdout))
            status = result.returncode
        if status != 0:
            raise AssertionError('%s: the last command failed with status %d and no "$ echo $?" follows it'
                                 % (path, status))
    return '\n'.join(lines) + '\n'


# --- pages -------------------------------------------------------------------

def included_blocks(page_path):
    """[(line number, language, included path or None, block text, span)]."""
    lines = read(page_path).split('\n')
    blocks = []
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        fence, lang = m.group(1), m.group(2)
        end = i + 1
        while end < len(lines) and lines[end] != fence:
            end += 1
        if end == len(lines):
            raise ValueError('%s:%d: unclosed code block' % (page_path, i + 1))
        marker = MARKER.match(lines[i - 1]) if i > 0 else None
        body = ''.join(line + '\n' for line in lines[i + 1:end])
        blocks.append((i + 1, lang, marker.group(1) if marker else None, body, (i + 1, end)))
        i = end + 1
    return blocks


def check_page(page, update):
    path = os.path.normpath(os.path.join(DOCS, page))
    problems = []
    if not os.path.isfile(path):
        return ['%s: missing' % page], set()
    blocks = included_blocks(path)
    used = set()
    replacements = []
    for line, lang, include, body, span in blocks:
        if include is None:
            if lang in CHECKED_LANGS:
                problems.append('%s:%d: a %s block without a "<!-- file: ... -->" line before it' % (page, line, lang))
            continue
        file_path = os.path.normpath(os.path.join(os.path.dirname(path), include))
        used.add(os.path.relpath(file_path, DOCS))
        if not os.path.isfile(file_path):
            problems.append('%s:%d: included file %s does not exist' % (page, line, include))
            continue
        text = read(file_path)
        if not text.endswith('\n'):
            problems.append('%s: does not end with a line break' % include)
        if body != text:
            if update:
                replacements.append((span, text))
            else:
                problems.append('%s:%d: the block differs from %s (run check_docs.py --update)' % (page, line, include))
    if replacements:
        lines = read(path).split('\n')
        for (start, end), text in reversed(replacements):
            lines[start:end] = text.rstrip('\n').split('\n')
        write(path, '\n'.join(lines))
        print('updated', page)
    return problems, used


# --- links -------------------------------------------------------------------

LINKED_PAGES = PAGES + ['internals.md', '../editors/README.md']
# Pages that another branch adds: a link to them may point nowhere yet.
PENDING_PAGES = {'maths.md'}
LINK = re.compile(r'\]\(([^)\s]+)\)')


def heading_anchors(text):
    """GitHub's anchors for the headings of a page."""
    anchors = set()
    in_code = False
    for line in text.split('\n'):
        if FENCE.match(line):
            in_code = not in_code
        elif not in_code and line.startswith('#'):
            title = line.lstrip('#').strip().lower()
            anchors.add(re.sub(r'[^a-z0-9 _-]', '', title).replace(' ', '-'))
    return anchors


def check_links():
    problems = []
    for page in LINKED_PAGES:
        path = os.path.normpath(os.path.join(DOCS, page))
        text = read(path)
        for target in LINK.findall(text):
            if re.match(r'[a-z]+:', target):
                continue
            file_part, _, anchor = target.partition('#')
            linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
            if not os.path.exists(linked):
                if os.path.basename(linked) not in PENDING_PAGES:
                    problems.append('%s: the link %s points nowhere' % (page, target))
                continue
            if anchor and linked.endswith('.md') and anchor not in heading_anchors(read(linked)):
                problems.append('%s: the link %s names no heading' % (page, target))
    return problems


# --- prerequisites -------------------------------------------------------------

def check_prerequisites():
    """The README's install line names what .ci/run installs, and git."""
    readme = read(os.path.join(DOCS, '..', 'README.md'))
    ci = read(os.path.join(DOCS, '..', '.ci', 'run'))
    line = re.search(r'^apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y (.*)$', readme, re.M)
    listed = re.search(r'^packages="([^"]*)"', ci, re.M)
    if not line or not listed:
        return ['README.md or .ci/run: no list of packages found']
    readme_packages = set(line.group(1).split())
    ci_packages = set(listed.group(1).split()) | set(re.findall(r'missing="\$missing ([\w.+-]+)"', ci))
    problems = []
    if ci_packages - readme_packages:
        problems.append('README.md: the install line lacks %s, which .ci/run installs'
                        % ' '.join(sorted(ci_packages - readme_packages)))
    if readme_packages - ci_packages - {'git'}:
        problems.append('.ci/run: does not install %s, which the README lists'
                        % ' '.join(sorted(readme_packages - ci_packages - {'git'})))
    for package in sorted(readme_packages):
        if not re.search(r'^\|[^|\n]*`%s`' % re.escape(package), readme, re.M):
            problems.append('README.md: the table of prerequisites does not say what %s is for' % package)
    return problems


# --- the compiler's messages --------------------------------------------------

MESSAGE_ENTRY = re.compile(r'^FERN_MESSAGE\(\s*(\w+),\s*"((?:[^"\\]|\\.)*)"\)', re.M)


def check_messages():
    """Every message of the compiler (src/base/messages.def) must be in
    diagnostics.md, so that a new message cannot go undocumented: each part
    of its text between the places where values go."""
    page = ' '.join(read(os.path.join(DOCS, 'diagnostics.md')).split())
    table = os.path.join(DOCS, '..', 'src', 'base', 'messages.def')
    problems = []
    entries = MESSAGE_ENTRY.findall(read(table))
    for name, literal in entries:
        text = literal.replace('\\"', '"').replace('\\r', '').replace('\\n', ' ')
        for part in text.split('%s'):
            part = ' '.join(part.split())
            if sum(c.isalpha() for c in part) < 3:
                continue
            if part not in page:
                problems.append('src/base/messages.def: the text "%s" of %s is not in diagnostics.md' % (part, name))
    if len(entries) < 30:
        problems.append('only %d messages found in src/base/messages.def: has the table moved?' % len(entries))
    return problems


# --- the whole check ---------------------------------------------------------

def example_files():
    for folder in EXAMPLE_DIRS:
        base = os.path.join(DOCS, folder)
        for name in sorted(os.listdir(base)):
            yield folder, name


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--bin', required=True, help='the folder holding fernc and fernvm')
    parser.add_argument('--update', action='store_true')
    options = parser.parse_args()
    bindir = os.path.abspath(options.bin)

    problems = []
    sessions = [(folder, name) for folder, name in example_files() if name.endswith('.t')]
    commands_text = [(folder, read(os.path.join(DOCS, folder, name))) for folder, name in sessions]

    def check_session(session):
        folder, name = session
        path = os.path.join(DOCS, folder, name)
        expected = read(path)
        try:
            actual = run_transcript(path, bindir)
        except (AssertionError, ValueError, subprocess.TimeoutExpired) as e:
            return [str(e)], False
        if actual == expected:
            return [], True
        if options.update:
            write(path, actual)
            print('updated', os.path.join(folder, name))
            return [], True
        return ['%s/%s: the output differs:\n%s' % (folder, name, unified(expected, actual))], True

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(check_session, sessions))
    transcripts = sum(1 for _, ran in results if ran)
    for session_problems, _ in results:
        problems.extend(session_problems)

    used = set()
    for page in PAGES:
        page_problems, page_used = check_page(page, options.update)
        problems.extend(page_problems)
        used |= page_used

    for folder, name in example_files():
        rel = os.path.join(folder, name)
        if name.endswith('.fern'):
            if not any(f == folder and re.search(r'(^|[\s/])' + re.escape(name) + r'\b', text)
                       for f, text in commands_text):
                problems.append('%s: no transcript compiles it' % rel)
        if name.endswith('.t') and rel not in used:
            problems.append('%s: no page shows it' % rel)

    problems.extend(check_messages())
    problems.extend(check_links())
    problems.extend(check_prerequisites())

    for p in problems:
        print('FAIL:', p)
    print('%d transcripts run, %d pages compared, %d problems' % (transcripts, len(PAGES), len(problems)))
    return 1 if problems else 0


def unified(expected, actual):
    import difflib
    return ''.join(difflib.unified_diff(expected.splitlines(True), actual.splitlines(True), 'expected', 'actual'))


if __name__ == '__main__':
    sys.exit(main())
