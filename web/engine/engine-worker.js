// Korvane's WebAssembly engine in a Web Worker: new Worker('engine-worker.js').
//
// The worker's name, split at spaces, is the engine's command-line arguments:
// new Worker('engine-worker.js', { name: 'gui' }) runs the engine in its
// front-end mode, as the page does; a worker without a name runs the default
// mode. (The name is the one option a worker script reads without a message
// and without a change of its URL, which the site's cache would miss.)
//
// To the worker: one UCI command line per message, a string without its line
// end. Messages sent before the engine has started are kept and passed on
// once it has.
// From the worker:
//   { ready: true }     the engine takes input
//   { line: text }      one line of the engine's standard output, without its line end
//   { error: text }     one line of its standard error, or why it could not be loaded
//   { exit: status }    the engine has ended ("quit", or a fatal error); later messages are dropped
//
// The engine's threads are the module's own workers (korvane.worker.js) on
// shared memory, so the page must be cross-origin isolated.
'use strict';

const encoder = new TextEncoder();
let engine = null;
let ended = false;
const waiting = [];

function pass(text) {
  engine.pushInput(encoder.encode(String(text) + '\n'));
}

self.onmessage = (event) => {
  if (ended) return;
  if (engine) pass(event.data);
  else waiting.push(event.data);
};

function fail(reason) {
  ended = true;
  postMessage({ error: 'the engine could not be loaded: ' + reason });
}

try {
  importScripts('korvane.js');
  createKorvane({
    // The script every thread of the pool loads (the default would be this
    // worker's own script).
    mainScriptUrlOrBlob: new URL('korvane.js', self.location.href).href,
    arguments: String(self.name || '').split(' ').filter(Boolean),
    print: (line) => postMessage({ line }),
    printErr: (line) => postMessage({ error: line }),
    onExit: (status) => {
      ended = true;
      postMessage({ exit: status });
    },
    // The runtime would otherwise end by throwing its exit status.
    quit: () => {},
  }).then(
    (module) => {
      if (ended) return;
      engine = module;
      postMessage({ ready: true });
      for (const text of waiting.splice(0)) pass(text);
    },
    (error) => fail(error && error.message ? error.message : String(error)),
  );
} catch (error) {
  fail(error && error.message ? error.message : String(error));
}
