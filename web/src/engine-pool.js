// The review's engines: how many run side by side, and the extra engines
// beside the page's own. Each is a worker of its own with the whole engine
// in it, so each costs a core and its memory.
//
// One engine per core the browser reports, and no more than fit in a
// quarter of the memory it reports; a count or a memory it does not tell
// allows two.
// A WebAssembly engine starts with 32 MB of memory and takes its table's
// whole block of 80 MB at once (doc/wasm.md), with its thread's worker and
// the module's code beside them: 128 MB counted per engine.

import { EngineClient } from './engine.js';

export const ENGINE_MEMORY_MB = 128;
const UNKNOWN = 2;

// The number of engines for `cores` (navigator.hardwareConcurrency) and
// `memoryGB` (navigator.deviceMemory, absent in some browsers), at least one.
export function reviewEngineCount({ cores, memoryGB } = {}) {
  const byCores = Number.isInteger(cores) && cores > 0 ? cores : UNKNOWN;
  const byMemory = Number.isFinite(memoryGB) && memoryGB > 0
    ? Math.floor((memoryGB * 1024) / 4 / ENGINE_MEMORY_MB)
    : UNKNOWN;
  return Math.max(1, Math.min(byCores, byMemory));
}

// The count for this browser.
export const browserEngineCount = () => reviewEngineCount({
  cores: globalThis.navigator?.hardwareConcurrency,
  memoryGB: globalThis.navigator?.deviceMemory,
});

const extras = [];

// `count` engines for a review: the page's own `main` first, then extra
// ones, started on first use and kept for the next review. An extra engine
// that has ended is replaced.
export function reviewEngines(main, count, workerUrl = 'engine-worker.js') {
  for (let i = 0; i < extras.length; i += 1) {
    if (extras[i].ended) extras[i] = new EngineClient(workerUrl, () => {});
  }
  while (extras.length < count - 1) extras.push(new EngineClient(workerUrl, () => {}));
  return [main, ...extras.slice(0, Math.max(0, count - 1))];
}
