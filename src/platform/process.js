// Korvane's end of the process in WebAssembly, linked in as a JavaScript
// library of the engine's module.
//
// The runtime's own exit runs the static destructors and atexit handlers and
// then gives every thread's stack and thread block back to the heap, all
// while the threads still run on their workers, and stops the workers only
// after that. A thread still running (or just starting) at that moment, a
// search when "quit" ends the engine or the last move's timer when
// self-play ends, then works on freed memory and can trap on a stack or
// thread block that is no longer its own. Here every worker is stopped first
// and nothing is freed or destroyed: the memory the threads use stays as it
// is until the host drops the module.

mergeInto(LibraryManager.library, {
  // Runs on the runtime's main thread, which owns the workers; a calling
  // thread posts it there and waits to be stopped with the others. Every
  // line the engine writes is flushed at its line end; what the terminals
  // still hold (a last line without one) is passed on first, as the
  // runtime's own exit does.
  korvane_end_process_js__proxy: 'async',
  korvane_end_process_js__sig: 'vi',
  korvane_end_process_js__deps: ['$TTY', '$handleException'],
  korvane_end_process_js: function (status) {
    EXITSTATUS = status;
    PThread.runningWorkers.concat(PThread.unusedWorkers).forEach(function (worker) {
      worker.terminate();
    });
    PThread.runningWorkers = [];
    PThread.unusedWorkers = [];
    PThread.pthreads = {};
    TTY.ttys.forEach(function (tty) {
      if (tty && tty.output && tty.output.length) tty.ops.flush(tty);
    });
    runtimeExited = true;
    ABORT = true;
    if (Module['onExit']) Module['onExit'](status);
    try {
      quit_(status, new ExitStatus(status));
    } catch (e) {
      handleException(e);
    }
  },

  // main runs on a thread of its own (PROXY_TO_PTHREAD); when it returns (the
  // tool modes), the process ends the same way. Like the runtime's exit on a
  // thread, this thread then unwinds and stays until its worker is stopped.
  __call_main__deps: ['korvane_end_process_js'],
  __call_main: function (argc, argv) {
    var status = {{{ exportedAsmFunc('_main') }}}(argc, argv);
    if (keepRuntimeAlive()) return;
    _korvane_end_process_js(status);
    throw 'unwind';
  },
});
