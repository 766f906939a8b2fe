// Korvane's host interface, linked into the engine's JavaScript module: how
// the host (the browser page's worker, or the node console wrapper) feeds
// standard input and sets the environment.
//
//   module.pushInput(bytes)  bytes (a Uint8Array) for standard input, raw
//   module.endInput()        the end of standard input
//   Module.environment       given to the factory: variables for getenv()

Module['pushInput'] = function (bytes) {
  if (!bytes.length) return;
  var pointer = _malloc(bytes.length);
  // A view made now: the memory may have grown since the last call.
  new Uint8Array(wasmMemory.buffer, pointer, bytes.length).set(bytes);
  _korvane_push_input(pointer, bytes.length);
  _free(pointer);
};

Module['endInput'] = function () {
  _korvane_end_input();
};

// The runtime's getenv() reads only ENV: copy the host's variables in before
// main starts.
Module['preRun'] = [].concat(Module['preRun'] || [], function () {
  var environment = Module['environment'] || {};
  for (var name in environment) ENV[name] = String(environment[name]);
});
