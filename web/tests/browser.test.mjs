// The playground in a real browser: Debian's chromium, headless, driven by
// playwright-core, on the site that the web preset built (FERN_SITE).
// FERN_SCREENSHOTS=<dir> also saves screenshots of the main views there.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launch, serve } from './harness.js';

const siteDir = process.env.FERN_SITE ?? new URL('../../build/web/site', import.meta.url).pathname;
const screenshots = process.env.FERN_SCREENSHOTS;
let site;
let browser;

before(async () => {
  site = await serve(siteDir);
  browser = await launch();
});
after(async () => {
  await browser?.close();
  await site?.close();
});

const toBase64Url = (text) => Buffer.from(text, 'utf8').toString('base64url');

async function openPage(hash = '', viewport = { width: 1280, height: 860 }) {
  const page = await browser.newPage({ viewport });
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.errors = errors;
  await page.goto(site.url + hash);
  await compiled(page);
  return page;
}

// Waits until the page has compiled the text that the editor holds now.
async function compiled(page) {
  await page.waitForFunction(() => {
    const body = document.body.dataset;
    return body.compiled !== undefined && document.querySelector('#status').textContent !== 'busy';
  });
  await page.waitForTimeout(50);
  await page.waitForFunction(() => window.__fernIdle?.() ?? true);
}

async function setSource(page, text) {
  await page.locator('#source .cm-content').click();
  await page.keyboard.press('Control+a');
  await page.keyboard.press('Delete');
  await page.locator('#source .cm-content').fill(text);
  await page.waitForFunction((t) => window.__fernSource?.() === t && window.__fernIdle(), text);
}

async function shot(page, name) {
  if (screenshots) await page.screenshot({ path: `${screenshots}/${name}.png` });
}

const READ_AND_SUM = `extern int read_int();
extern void print_int(int n);
extern void print_newline();

export int main() {
    int n = read_int();
    int sum = 0;
    for (int i = 1, n + 1) {
        sum = sum + i;
    }
    print_int(sum);
    print_newline();
    return n;
}
`;

test('typing a program shows its assembly', async () => {
  const page = await openPage();
  await setSource(page, 'export int main() {\n    return 6 * 7;\n}\n');
  const asm = await page.locator('#asm').innerText();
  assert.match(asm, /^main:$/m);
  assert.match(asm, /ireturn/);
  assert.deepEqual(page.errors, []);
  await page.close();
});

test('an error is underlined, with the exact message on hover and in the list', async () => {
  const page = await openPage();
  await setSource(page, 'export int main() {\n    int x = 1 + true;\n    return x;\n}\n');
  const underline = page.locator('.cm-lintRange-error');
  await underline.first().waitFor();
  assert.equal((await underline.allInnerTexts()).join(''), 'true');
  await underline.first().hover();
  const tooltip = page.locator('.cm-tooltip-lint');
  await tooltip.waitFor();
  assert.equal(await tooltip.innerText(), 'Error: type mismatch: expected type int, got bool');
  assert.equal(
    await page.locator('#diagnostics').innerText(),
    'File "program.fern", line 2, characters 17-20:\nError: type mismatch: expected type int, got bool\n    int x = 1 + true;\n                ^^^^',
  );
  await shot(page, 'diagnostic');
  await page.close();
});

test('a phase shows its dump and what it changed', async () => {
  const page = await openPage();
  await setSource(page, READ_AND_SUM);
  await page.selectOption('#view', 'phase');
  await page.selectOption('#phase', 'desug');
  await page.waitForFunction(() => document.querySelector('#phase-output').textContent.includes('while'));
  const dump = await page.locator('#phase-output').textContent();
  assert.match(dump, /^-{65}\n/);
  assert.match(dump, /_stop_\d+_ = \(n \+ 1\);/);
  assert.doesNotMatch(dump, /for \(/);
  await page.check('#diff');
  await page.locator('#phase-diff .added').first().waitFor();
  const removed = await page.locator('#phase-diff .removed').allTextContents();
  const added = await page.locator('#phase-diff .added').allTextContents();
  assert.ok(removed.some((l) => l.includes('for (int _i_1 = 1, (n + 1)) {')), removed.join('\n'));
  assert.ok(added.some((l) => l.includes('while (')), added.join('\n'));
  assert.match(page.url(), /view=desug/);
  await shot(page, 'phase-diff');
  await page.close();
});

test('the assembly and the source highlight each other, optimised or not', async () => {
  const page = await openPage();
  await setSource(page, READ_AND_SUM);
  // view, the instructions of line 9 (sum = sum + i), the call of print_int
  const cases = [
    ['noopt', /^\s+(iload\w* \d+|iload_\d|iadd|istore \d+)\s+; (sum|_i_1|\+|sum = \(sum \+ _i_1\);)$/, /jsre 1 +; print_int\(sum\)/],
    ['asm', /^\s+(iload\w* \d+|iload_\d|iadd|istore \d+)$/, /^\s+jsre 1$/],
  ];
  for (const [view, statement, call] of cases) {
    await page.selectOption('#view', view);
    await page.waitForFunction(() => window.__fernIdle());
    // The cursor on line 9 marks exactly the instructions of its statement
    // (moved there from line 1, after the pointer has left the assembly).
    await page.locator('#source .cm-line').nth(0).click();
    await page.locator('#source .cm-line').nth(8).click();
    await page.waitForFunction(() => [...document.querySelectorAll('#asm .mapped')].some((l) => /iadd/.test(l.textContent)));
    const marked = await page.locator('#asm .mapped').allTextContents();
    assert.equal(marked.length, 4, marked.join('\n'));
    assert.ok(marked.every((l) => statement.test(l)), marked.join('\n'));
    assert.ok(marked.some((l) => /iadd/.test(l)), marked.join('\n'));
    // An instruction marks its source line.
    await page.locator('#asm .asm-line', { hasText: call }).hover();
    await page.waitForFunction(() => document.querySelector('#source .cm-mapped')?.textContent === '    print_int(sum);');
  }
  // By keyboard: the arrow keys move through the assembly.
  await page.locator('#asm').focus();
  await page.keyboard.press('ArrowDown');
  assert.equal(await page.locator('#asm .current').count(), 1);
  await shot(page, 'assembly-mapping');
  await page.close();
});

test('running a program that reads input shows its output and status', async () => {
  const page = await openPage();
  await setSource(page, READ_AND_SUM);
  await page.fill('#stdin', '10\n');
  await page.click('#run');
  await page.waitForFunction(() => /Exit status/.test(document.querySelector('#run-status').textContent));
  assert.equal(await page.locator('#run-output').textContent(), '55\n');
  assert.equal(await page.locator('#run-status').textContent(), 'Exit status 10');
  await shot(page, 'run');
  await page.close();
});

test('a runtime error reads as fernvm prints it', async () => {
  const page = await openPage();
  await setSource(page, 'extern int read_int();\nexport int main() {\n    return 1 / read_int();\n}\n');
  await page.locator('#source .cm-content').press('Control+Enter');
  await page.waitForFunction(() => /Exit status/.test(document.querySelector('#run-status').textContent));
  assert.equal(await page.locator('#run-status').textContent(), 'Exit status 3');
  assert.match(await page.locator('#run-errors').textContent(), /^fernvm: runtime error: .+ at program\.s:\d+ in main\n$/);
  await page.close();
});

test('a shared link opens the same state, and run=1 runs it', async () => {
  const source = '// héllo\nextern void print_int(int n);\nexport int main() {\n    print_int(7);\n    return 0;\n}\n';
  const page = await openPage(`#src=${toBase64Url(source)}&view=noopt&run=1`);
  assert.equal(await page.evaluate(() => window.__fernSource()), source);
  assert.equal(await page.locator('#view').inputValue(), 'noopt');
  await page.waitForFunction(() => document.querySelector('#run-status').textContent === 'Exit status 0');
  assert.equal(await page.locator('#run-output').textContent(), '7');
  // The address follows the state.
  assert.ok(page.url().includes(`#src=${toBase64Url(source)}&view=noopt&run=1`), page.url());
  await page.close();
});

test('a runaway loop is stopped by the Stop button and by the time limit', async () => {
  const page = await openPage();
  // What it printed shows while it runs, and stays once it is stopped.
  const printsThenLoops = 'extern void print_int(int n);\nextern void print_newline();\n' +
    'export int main() {\n    print_int(12);\n    print_newline();\n    while (true) { }\n    return 0;\n}\n';
  await setSource(page, printsThenLoops);
  await page.click('#run');
  await page.waitForFunction(() => document.querySelector('#run-output').textContent === '12\n');
  assert.equal(await page.locator('#run-status').textContent(), 'Running…');
  await page.click('#stop');
  await page.waitForFunction(() => document.querySelector('#run-status').textContent === 'Stopped by the user');
  assert.equal(await page.locator('#run-output').textContent(), '12\n');
  // The page goes on working: a new program compiles and runs.
  await setSource(page, 'export int main() {\n    return 4;\n}\n');
  await page.click('#run');
  await page.waitForFunction(() => document.querySelector('#run-status').textContent === 'Exit status 4');
  await setSource(page, 'export int main() {\n    while (true) { }\n    return 0;\n}\n');
  const started = Date.now();
  await page.click('#run');
  await page.waitForFunction(() => /time limit/.test(document.querySelector('#run-status').textContent), null, { timeout: 20000 });
  assert.ok(Date.now() - started < 15000);
  await page.close();
});

test('nesting deeper than the budget is an error, never a crash', async () => {
  const page = await openPage();
  const limit = await page.evaluate(() => window.__fernNestingUnits);
  // Per level: an index costs one unit, an if statement eight (with its
  // condition one more); the deepest accepted ones must compile.
  const index = (n) => `export int main() {\n    int[1] a = [0];\n    return ${'a['.repeat(n)}0${']'.repeat(n)};\n}\n`;
  const ifs = (n) => `export int main() {\n    int x = 0;\n    ${'if (x < 1) { '.repeat(n)}x = 1;${' }'.repeat(n)}\n    return x;\n}\n`;
  for (const [shape, deepest] of [[index, Math.floor(limit * 0.95)], [ifs, Math.floor(limit / 8.3) - 1]]) {
    await setSource(page, shape(deepest));
    assert.equal(await page.locator('#status').textContent(), '');
    assert.equal(await page.locator('#diagnostics').textContent(), '');
    // Every phase's dump at -v 3 too.
    await page.selectOption('#view', 'phase');
    await page.selectOption('#phase', 'peephole');
    await page.selectOption('#verbosity', '3');
    await page.waitForFunction(() => window.__fernIdle());
    assert.equal(await page.locator('#status').textContent(), '');
    await page.selectOption('#view', 'asm');
    await page.waitForFunction(() => window.__fernIdle());
    await setSource(page, shape(deepest * 2));
    assert.match(await page.locator('#diagnostics').textContent(), /^File "program.fern", line 3, character \d+:\nError: nesting too deep\n/);
  }
  await page.close();
});

test('no network request after the page has loaded', async () => {
  const page = await openPage();
  const requests = [];
  page.on('request', (r) => requests.push(r.url()));
  await setSource(page, READ_AND_SUM);
  await page.selectOption('#view', 'phase');
  await page.waitForFunction(() => document.querySelector('#phase-output').textContent.length > 0);
  await page.click('#run');
  await page.waitForFunction(() => /Exit status/.test(document.querySelector('#run-status').textContent));
  await setSource(page, 'export int main() {\n    while (true) { }\n    return 0;\n}\n');
  await page.click('#run');
  await page.click('#stop');
  await page.waitForFunction(() => document.querySelector('#run-status').textContent === 'Stopped by the user');
  await page.selectOption('#examples', 'fib.fern');
  await page.waitForFunction(() => window.__fernIdle());
  assert.deepEqual(requests.filter((url) => !url.startsWith('blob:')), []);
  await page.close();
});

test('keyboard alone and a phone-sized screen', async () => {
  const page = await openPage('', { width: 390, height: 844 });
  const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
  assert.ok(overflow <= 0, `the page is ${overflow}px wider than the screen`);
  // Tab leaves the editor; the controls come in order and work by key.
  const reached = [];
  await page.locator('#examples').focus();
  for (let i = 0; i < 6; i++) {
    reached.push(await page.evaluate(() => document.activeElement.id || document.activeElement.className));
    await page.keyboard.press('Tab');
  }
  assert.deepEqual(reached.slice(0, 4), ['examples', 'run', 'share', 'cm-content']);
  await page.locator('#examples').focus();
  await page.keyboard.press('ArrowDown');
  await page.waitForFunction(() => window.__fernIdle());
  await shot(page, 'phone');
  await page.close();
});
