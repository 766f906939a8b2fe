// Searches handed to several engines side by side: each engine takes the
// next search as soon as it is free, every search runs on an emptied table
// ("ucinewgame" first, so that its result does not depend on which engine
// searched what before), and the whole can be cancelled. No DOM here: the
// review (review.js) runs on it in the page and under node.

// `engines`: engine clients (engine.js). `onError(text)`: an engine's error
// line; `onDrained()`: once no search waits or runs after the last one ended
// (or every engine has ended, leaving searches undone). Returns { add(task,
// { first }), start(), cancel() }: a task is { position, go, done(score,
// best) } with the last iteration's score (null when none) and the move of
// "bestmove" (null for none); `first` puts it before the waiting ones.
// A search whose engine ends goes to another one.
export function workQueue(engines, { onError = () => {}, onDrained = () => {} } = {}) {
  const waiting = [];
  const idle = new Set();
  const tickets = new Set();
  let running = 0;
  let started = false;
  let over = false;

  const alive = () => engines.some((engine) => !engine.ended);
  const drainedIfDone = () => {
    if (over || !started) return;
    if (running === 0 && (waiting.length === 0 || !alive())) onDrained();
  };
  const run = (engine) => {
    if (over) return;
    const task = waiting.shift();
    if (task === undefined) {
      idle.add(engine);
      return;
    }
    running += 1;
    let last = null;
    const ticket = engine.search({
      fresh: true,
      position: task.position,
      go: task.go,
      onInfo: (info) => {
        last = info;
      },
      onDone: (bestmove) => {
        tickets.delete(ticket);
        running -= 1;
        if (over) return;
        task.done(Number.isFinite(last?.score) ? last.score : null, bestmove);
        run(engine);
        drainedIfDone();
      },
      onError: (text) => {
        if (over) return;
        onError(text);
        if (!engine.ended) return;
        tickets.delete(ticket);
        running -= 1;
        waiting.unshift(task);
        wake();
        drainedIfDone();
      },
    });
    tickets.add(ticket);
  };
  const wake = () => {
    for (const engine of [...idle]) {
      if (waiting.length === 0) return;
      idle.delete(engine);
      if (!engine.ended) run(engine);
    }
  };
  return {
    add(task, { first = false } = {}) {
      if (first) waiting.unshift(task);
      else waiting.push(task);
      if (started) wake();
    },
    // Hands the searches added so far to the engines.
    start() {
      started = true;
      for (const engine of engines.filter((candidate) => !candidate.ended)) run(engine);
      drainedIfDone();
    },
    cancel() {
      over = true;
      for (const ticket of tickets) ticket.cancel();
      tickets.clear();
      waiting.length = 0;
    },
  };
}
