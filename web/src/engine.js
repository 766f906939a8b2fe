// The page's side of the engine: one worker that runs the engine in its
// front-end mode, spoken to in UCI lines, and one search at a time.
//
// The worker starts the engine with the arguments named by its name
// (engine-worker.js): the page names it "gui", the front-end mode, whose one
// line per iteration carries the score (cp or mate), the search's own nodes,
// nps and time, and whose errors are "info string error: …" lines (uci.js
// reads them).
//
// The engine takes "position" and "go" only while no search runs, and every
// "go" uses up the position it searched. So each search sends its own
// "position" line first, and a search asked for while another runs waits
// until that one has printed "bestmove" (the page stops it first). A search
// asked for while one already waits replaces the waiting one.
//
// A "go infinite" search ends with "stop"; an engine that ends such a search
// by itself (at once on a position with no legal move) is handled the same
// way: its "bestmove" ends the search.
//
// A search asked for `fresh` runs on an empty table: "ucinewgame" goes before
// its "position", so its mate distances are those of its own root and not of
// a mate stored during an earlier search.

import { parseLine, searchReport } from './uci.js';

// The worker's name, which it reads as the engine's arguments.
export const ENGINE_MODE = 'gui';

export class EngineClient {
  // `onMessage(kind, text)` hears about the engine as a whole: 'ready', and
  // 'error' (a load failure, the engine's end, an error line outside a search).
  constructor(workerUrl, onMessage) {
    this.onMessage = onMessage;
    this.current = null;
    this.waiting = null;
    this.ended = false;
    try {
      this.worker = new Worker(workerUrl, { name: ENGINE_MODE });
    } catch (error) {
      this.worker = null;
      this.ended = true;
      queueMicrotask(() => onMessage('error', `cannot start the engine: ${error.message}`));
      return;
    }
    this.worker.onmessage = (event) => this.receive(event.data);
    this.worker.onerror = (event) => {
      event.preventDefault();
      this.fail(`the engine failed to load${event.message ? `: ${event.message}` : ''}`);
    };
    this.send('uci');
    this.send('isready');
  }

  send(line) {
    if (this.worker && !this.ended) this.worker.postMessage(line);
  }

  get busy() {
    return this.current !== null;
  }

  // Starts a search, or queues it behind the running one (which is stopped).
  // `request`: { position: 'position …' line, go: 'go …' line, onInfo(line):
  // an iteration's line (uci.js, searchReport), onProgress(fields): a line
  // without a score while an iteration runs, onDone(bestmove or null),
  // onError(text), fresh: empty the engine's table first ("ucinewgame"), so
  // that no score of an earlier search is reused }. Returns a ticket whose
  // cancel() drops the callbacks (and stops the search if it runs).
  search(request) {
    const ticket = { request, cancelled: false, stopSent: false, cancel: () => this.cancel(ticket) };
    if (this.ended) {
      queueMicrotask(() => request.onError?.('the engine is not running'));
      return ticket;
    }
    if (this.current) {
      if (this.waiting) this.waiting.cancelled = true;
      this.waiting = ticket;
      this.stopCurrent();
    } else {
      this.launch(ticket);
    }
    return ticket;
  }

  // Stops the running search; its onDone still hears the move found so far.
  stop(ticket = this.current) {
    if (ticket && ticket === this.current) this.stopCurrent();
  }

  cancel(ticket) {
    ticket.cancelled = true;
    if (ticket === this.waiting) this.waiting = null;
    if (ticket === this.current) this.stopCurrent();
  }

  stopCurrent() {
    if (this.current && !this.current.stopSent) {
      this.current.stopSent = true;
      this.send('stop');
    }
  }

  launch(ticket) {
    this.current = ticket;
    if (ticket.request.fresh) this.send('ucinewgame');
    this.send(ticket.request.position);
    this.send(ticket.request.go);
  }

  finish(bestmove) {
    const done = this.current;
    this.current = null;
    if (done && !done.cancelled) done.request.onDone?.(bestmove);
    const next = this.waiting;
    this.waiting = null;
    if (next && !next.cancelled && !this.ended) this.launch(next);
  }

  fail(text) {
    this.ended = true;
    const tickets = [this.current, this.waiting].filter((t) => t && !t.cancelled);
    this.current = this.waiting = null;
    for (const ticket of tickets) ticket.request.onError?.(text);
    this.onMessage('error', text);
  }

  receive(message) {
    if (typeof message !== 'object' || message === null) return;
    if (message.ready) return this.onMessage('ready', '');
    if ('exit' in message) return this.fail(`the engine has ended (status ${message.exit})`);
    if (typeof message.error === 'string') {
      if (this.current && !this.current.cancelled) this.current.request.onError?.(message.error);
      else this.onMessage('error', message.error);
      return;
    }
    if (typeof message.line === 'string') this.receiveLine(message.line);
  }

  receiveLine(line) {
    const parsed = parseLine(line);
    if (parsed.kind === 'readyok') return this.onMessage('ready', '');
    if (!this.current) {
      if (parsed.kind === 'error') this.onMessage('error', parsed.text);
      return;
    }
    if (parsed.kind === 'bestmove') return this.finish(parsed.move);
    if (parsed.kind === 'error') {
      if (!this.current.cancelled) this.current.request.onError?.(parsed.text);
      // The search never started: the engine had no position to search.
      if (/^no game to play/i.test(parsed.text)) this.finish(null);
      return;
    }
    const report = searchReport(parsed);
    if (!report || this.current.cancelled) return;
    if (report.line) this.current.request.onInfo?.(report.line);
    else this.current.request.onProgress?.(report.progress);
  }
}

// The "position" line for a game that began at `startFen` (null: the start
// position) and went on with `uciMoves`. A very long game is sent as its
// current FEN instead, within the number of moves the engine takes.
export function positionCommand(startFen, uciMoves, currentFen) {
  if (uciMoves.length > 300) return `position fen ${currentFen}`;
  const base = startFen ? `position fen ${startFen}` : 'position startpos';
  return uciMoves.length ? `${base} moves ${uciMoves.join(' ')}` : base;
}

// The "go" line of a setting chosen on the page: "depth N" searches to that
// depth, a number is the time per move in milliseconds (\`fallbackMs\` when it
// is none).
export function goCommand(setting, fallbackMs) {
  const text = String(setting ?? '');
  return text.startsWith('depth') ? `go ${text}` : `go movetime ${Number(text) || fallbackMs}`;
}
