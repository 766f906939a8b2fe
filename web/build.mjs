// Bundles the page into build/web/: index.html, app.js and app.css (the
// board's styles and piece images included), the favicon, the app manifest
// and icons, and the service worker sw.js. The engine's own files in that
// folder (korvane.js, korvane.wasm, the workers) come from the wasm build and
// are left as they are, but the service worker's cache list includes them:
// build the engine first (make web does).
//
// The version the page shows is the engine's, read from the project line of
// CMakeLists.txt. The service worker carries a hash of every cached file
// (its cache list) and one of the whole build (its cache name), so a new
// build replaces the old cache.
//
//   node web/build.mjs            minified bundle with source maps
//   node web/build.mjs --dev      unminified

import { createHash } from 'node:crypto';
import { copyFile, mkdir, readFile, rm } from 'node:fs/promises';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import * as esbuild from 'esbuild';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const OUT = path.resolve(HERE, '..', 'build', 'web');
const dev = process.argv.includes('--dev');

// The engine's version: `project(korvane VERSION x.y.z ...)` in CMakeLists.txt.
async function engineVersion() {
  const text = await readFile(path.resolve(HERE, '..', 'CMakeLists.txt'), 'utf8');
  const found = /project\s*\(\s*korvane\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)/i.exec(text);
  if (!found) throw new Error('build: no "project(korvane VERSION x.y.z" line in CMakeLists.txt');
  return found[1];
}

// The site's files the service worker caches, as paths under build/web/.
const PAGE_FILES = ['index.html', 'app.js', 'app.css', 'favicon.svg', 'manifest.webmanifest', 'LICENSE.txt',
  'icons/icon-192.png', 'icons/icon-512.png', 'icons/icon-maskable-512.png'];
const ENGINE_FILES = ['engine-worker.js', 'korvane.js', 'korvane.wasm', 'korvane.worker.js'];

const version = await engineVersion();
await mkdir(path.join(OUT, 'icons'), { recursive: true });
await rm(path.join(OUT, 'sw.js'), { force: true });

const result = await esbuild.build({
  absWorkingDir: HERE,
  entryPoints: { app: 'src/main.js' },
  outdir: OUT,
  bundle: true,
  format: 'esm',
  target: ['es2022', 'chrome100', 'firefox100', 'safari15'],
  minify: !dev,
  sourcemap: true,
  legalComments: 'eof',
  logLevel: 'warning',
  metafile: true,
  define: { KORVANE_VERSION: JSON.stringify(version) },
  // chessground states its licence in its package only; the page is under the same one.
  banner: { js: `/*! Korvane web page ${version}, GPL-3.0-or-later. Includes chessground 9 (GPL-3.0-or-later) and chess.js (BSD-2-Clause, below). */` },
});

for (const file of ['index.html', 'favicon.svg', 'manifest.webmanifest', ...PAGE_FILES.filter((name) => name.startsWith('icons/'))]) {
  await copyFile(path.join(HERE, file), path.join(OUT, file));
}
// The licence, which the page's footer links to.
await copyFile(path.resolve(HERE, '..', 'LICENSE'), path.join(OUT, 'LICENSE.txt'));

const missing = ENGINE_FILES.filter((file) => !existsSync(path.join(OUT, file)));
if (missing.length) console.warn(`build: no ${missing.join(', ')} in build/web/ (make wasm): the offline cache lacks the engine`);
const cached = [...PAGE_FILES, ...ENGINE_FILES.filter((file) => !missing.includes(file))];
const manifest = [];
const whole = createHash('sha256');
for (const file of cached) {
  const bytes = await readFile(path.join(OUT, file));
  const revision = createHash('sha256').update(bytes).digest('hex').slice(0, 16);
  manifest.push({ url: file, revision });
  whole.update(`${file} ${revision}\n`);
}
const buildHash = whole.digest('hex').slice(0, 12);

// workbox's modules carry their MIT notice only as a plain comment, which
// the bundler drops: the worker states it once at its top.
const workboxLicence = await readFile(path.join(HERE, 'node_modules', 'workbox-precaching', 'LICENSE'), 'utf8');
await esbuild.build({
  absWorkingDir: HERE,
  entryPoints: ['src/sw.js'],
  banner: { js: `/*! workbox-core and workbox-precaching (MIT License):\n\n${workboxLicence.trim().replace(/\*\//g, '* /')}\n*/` },
  outfile: path.join(OUT, 'sw.js'),
  bundle: true,
  format: 'iife',
  target: ['es2020'],
  minify: !dev,
  legalComments: 'eof',
  logLevel: 'warning',
  define: {
    PRECACHE_MANIFEST: JSON.stringify(manifest),
    BUILD_HASH: JSON.stringify(buildHash),
    'process.env.NODE_ENV': JSON.stringify(dev ? 'development' : 'production'),
  },
});

const sizes = Object.entries(result.metafile.outputs)
  .filter(([name]) => !name.endsWith('.map'))
  .map(([name, output]) => `${path.basename(name)} ${(output.bytes / 1024).toFixed(1)} KiB`);
console.log(`web page ${version} built into build/web/: ${sizes.join(', ')}, sw.js (build ${buildHash}, ${manifest.length} files cached)`);
