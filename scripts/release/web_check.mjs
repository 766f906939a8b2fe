// The released web page in headless chromium (called by scripts/release/check.sh):
//
//   node scripts/release/web_check.mjs URL EXPECTED
//
// Opens the page at URL, checks that it loads cross-origin isolated and
// without page errors, then starts the page's engine worker (engine-worker.js)
// in it, sends it "uci", "position startpos" and "go depth 5", and compares
// every line it answers up to "bestmove" with EXPECTED, the native engine's
// output of the same commands. Exits 0 when they are the same.

import { readFile } from 'node:fs/promises';

import { launchBrowser } from '../../web/test/browser.mjs';

const [url, expectedFile] = process.argv.slice(2);
if (!url || !expectedFile) {
  console.error('usage: node scripts/release/web_check.mjs URL EXPECTED');
  process.exit(2);
}
const expected = (await readFile(expectedFile, 'utf8')).split('\n').filter((line) => line !== '');
const TIMEOUT = 120000;

const { browser, close } = await launchBrowser();
let status = 1;
try {
  const page = await browser.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  await page.goto(url, { waitUntil: 'load', timeout: TIMEOUT });
  const isolated = await page.evaluate(() => globalThis.crossOriginIsolated);
  if (!isolated) throw new Error('the page is not cross-origin isolated');

  const answer = await page.evaluate(
    (timeout) =>
      new Promise((resolve) => {
        const lines = [];
        const errors = [];
        const worker = new Worker('engine-worker.js');
        const timer = setTimeout(() => resolve({ lines, errors: [...errors, 'no bestmove in time'] }), timeout);
        worker.onmessage = (event) => {
          const message = event.data;
          if (message.error !== undefined) errors.push(message.error);
          if (message.exit !== undefined) errors.push(`the engine ended with status ${message.exit}`);
          if (message.line === undefined) return;
          lines.push(message.line);
          if (message.line.startsWith('bestmove')) {
            clearTimeout(timer);
            worker.terminate();
            resolve({ lines, errors });
          }
        };
        worker.onerror = (event) => errors.push(`worker error: ${event.message}`);
        for (const command of ['uci', 'position startpos', 'go depth 5']) worker.postMessage(command);
      }),
    TIMEOUT,
  );

  const same = answer.lines.length === expected.length && answer.lines.every((line, i) => line === expected[i]);
  if (answer.errors.length > 0) console.error(`the worker reported: ${answer.errors.join('; ')}`);
  if (pageErrors.length > 0) console.error(`page errors: ${pageErrors.join('; ')}`);
  if (!same) {
    console.error('the worker answered:');
    for (const line of answer.lines) console.error(`  ${line}`);
    console.error('the native engine:');
    for (const line of expected) console.error(`  ${line}`);
  }
  if (same && answer.errors.length === 0 && pageErrors.length === 0) {
    console.log(`the page's worker answered ${answer.lines.length} lines as the native engine`);
    status = 0;
  }
} catch (error) {
  console.error(error.message);
} finally {
  await close();
}
process.exit(status);
