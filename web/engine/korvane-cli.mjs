// Korvane's WebAssembly engine as a console program under node:
//
//   node korvane-cli.mjs [mode args...]
//
// takes the same command-line modes as the native binary (none: the UCI
// loop; bench, iterbench, perft, auto), reads standard input, writes standard
// output and standard error, and exits with the engine's status. The
// environment is passed through (KORVANE_THREADS and the like).
//
// The wasm bytes are read here and handed to the module, so that it never
// tries to fetch them (node's fetch takes no file paths).

import { readFileSync, writeSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const createKorvane = createRequire(import.meta.url)(join(here, 'korvane.js'));

// One line and its line end, written whole; a full pipe (EAGAIN) is waited
// out rather than losing output.
function writeLine(fd, line) {
  const bytes = Buffer.from(line + '\n');
  let done = 0;
  while (done < bytes.length) {
    try {
      done += writeSync(fd, bytes, done);
    } catch (error) {
      if (error.code !== 'EAGAIN') throw error;
    }
  }
}

const engine = await createKorvane({
  arguments: process.argv.slice(2),
  thisProgram: 'korvane',
  environment: process.env,
  wasmBinary: readFileSync(join(here, 'korvane.wasm')),
  print: (line) => writeLine(1, line),
  printErr: (line) => writeLine(2, line),
  quit: (status) => process.exit(status),
});

process.stdin.on('data', (bytes) => engine.pushInput(bytes));
process.stdin.on('end', () => engine.endInput());
process.stdin.on('error', () => engine.endInput());
