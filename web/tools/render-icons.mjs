// Renders the page's app icons (web/icons/*.png, committed) from the
// favicon's drawing in headless chromium: 192 and 512 px as drawn, and a
// 512 px maskable one whose background fills the square and whose figure
// stays inside the middle 80 % that every mask keeps.
//
//   node web/tools/render-icons.mjs

import { readFile } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchBrowser } from '../test/browser.mjs';

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const svg = await readFile(path.join(WEB, 'favicon.svg'), 'utf8');
const figure = svg.replace(/<svg[^>]*>/, '').replace('</svg>', '').replace(/<rect[^>]*\/>/, '');
const maskable = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64"><rect width="64" height="64" fill="#2f5d50"/>`
  + `<g transform="translate(9.6 9.6) scale(0.7)">${figure}</g></svg>`;

const icons = [
  { file: 'icon-192.png', size: 192, drawing: svg },
  { file: 'icon-512.png', size: 512, drawing: svg },
  { file: 'icon-maskable-512.png', size: 512, drawing: maskable },
];

const chromium = await launchBrowser();
try {
  const page = await chromium.browser.newPage();
  for (const { file, size, drawing } of icons) {
    await page.setViewport({ width: size, height: size });
    const sized = drawing.replace('<svg ', `<svg width="${size}" height="${size}" `);
    await page.setContent(`<html><body style="margin:0;background:transparent">${sized}</body></html>`);
    await page.screenshot({ path: path.join(WEB, 'icons', file), omitBackground: true, clip: { x: 0, y: 0, width: size, height: size } });
    console.log(`web/icons/${file}`);
  }
} finally {
  await chromium.close();
}
