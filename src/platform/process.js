// Korvane's end of the process in WebAssembly, linked in as a JavaScript
// library of the engine's module.
//
// The runtime's own exit runs the static destructors and atexit handlers and
// then gives every thread's stack and thread block back to the heap, all
// while the threads still run on their workers, and stops the workers only
// after that. A search thread still running (or just starting) when "quit"
// ends the engine then works on freed memory and can trap on a stack or
// thread block that is no longer its own. Here every worker is stopped first
// and nothing is freed or destroyed: the memory the threads use stays as it
// is until the host drops the module.

mergeInto(LibraryManager.library, {
  // Runs on the runtime's main thread, which owns the workers; the calling
  // thread posts it there and waits to be stopped with the others.
  korvane_end_process_js__proxy: 'async',
  korvane_end_process_js__sig: 'vi',
  korvane_end_process_js__deps: ['$handleException'],
  korvane_end_process_js: function (status) {
    EXITSTATUS = status;
    PThread.runningWorkers.concat(PThread.unusedWorkers).forEach(function (worker) {
      worker.terminate();
    });
    PThread.runningWorkers = [];
    PThread.unusedWorkers = [];
    PThread.pthreads = {};
    runtimeExited = true;
    ABORT = true;
    if (Module['onExit']) Module['onExit'](status);
    try {
      quit_(status, new ExitStatus(status));
    } catch (e) {
      handleException(e);
    }
  },
});
