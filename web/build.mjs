// Bundles the page into build/web/: index.html, app.js and app.css (the
// board's styles and piece images included), the favicon. The engine's own
// files in that folder (korvane.js, korvane.wasm, the workers) come from the
// wasm build and are left as they are.
//
//   node web/build.mjs            minified bundle with source maps
//   node web/build.mjs --dev      unminified

import { copyFile, mkdir } from 'node:fs/promises';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import * as esbuild from 'esbuild';

const HERE = path.dirname(fileURLToPath(import.meta.url));
const OUT = path.resolve(HERE, '..', 'build', 'web');
const dev = process.argv.includes('--dev');

await mkdir(OUT, { recursive: true });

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
});

for (const file of ['index.html', 'favicon.svg']) {
  await copyFile(path.join(HERE, file), path.join(OUT, file));
}

const sizes = Object.entries(result.metafile.outputs)
  .filter(([name]) => !name.endsWith('.map'))
  .map(([name, output]) => `${path.basename(name)} ${(output.bytes / 1024).toFixed(1)} KiB`);
console.log(`web page built into build/web/: index.html, favicon.svg, ${sizes.join(', ')}`);
