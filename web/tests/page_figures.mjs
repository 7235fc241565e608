// The playground's figures, measured in Debian's chromium: the bytes of the
// page as downloaded (each file, and gzip-compressed as a static server
// would send it) and the time from the start of navigation to the first
// compile's result, over several loads.
//   node web/tests/page_figures.mjs [site dir] [loads]
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { gzipSync } from 'node:zlib';
import { launch, serve } from './harness.js';

const siteDir = process.argv[2] ?? new URL('../../build/web/site', import.meta.url).pathname;
const loads = Number(process.argv[3] ?? 5);

function files(dir) {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? files(path) : [path];
  });
}

let raw = 0;
let compressed = 0;
for (const path of files(siteDir)) {
  const bytes = readFileSync(path);
  const gz = gzipSync(bytes, { level: 9 }).length;
  raw += bytes.length;
  compressed += gz;
  console.log(`${relative(siteDir, path).padEnd(40)} ${String(bytes.length).padStart(9)} B, gzip ${String(gz).padStart(8)} B`);
}
console.log(`page: ${(raw / 1024).toFixed(0)} KiB, ${(compressed / 1024).toFixed(0)} KiB compressed (gzip -9)`);

const site = await serve(siteDir);
const browser = await launch();
const times = [];
for (let i = 0; i < loads; i++) {
  const page = await browser.newPage();
  await page.goto(site.url);
  await page.waitForFunction(() => document.body.dataset.firstCompileMs !== undefined, null, { timeout: 60000 });
  times.push(Number(await page.evaluate(() => document.body.dataset.firstCompileMs)));
  await page.close();
}
await browser.close();
await site.close();
times.sort((a, b) => a - b);
console.log(`time to first compile: median ${times[Math.floor(times.length / 2)]} ms (min ${times[0]}, max ${times.at(-1)}, ${loads} loads)`);
