// SPDX-License-Identifier: GPL-3.0-or-later
//
// The page's engine worker stood in for by an engine process, so that the
// page's own engine client (web/src/engine.js) drives a native or node-run
// engine under node: the "URL" is the command as a JSON array. Messages as
// the page's worker sends them: { line } per line of standard output,
// { error } per line of standard error, { exit: status } at its end.

import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

const running = new Set();
process.on('exit', () => {
  for (const child of running) child.kill('SIGKILL');
});

export class ProcessWorker {
  constructor(url) {
    const command = JSON.parse(url);
    this.onmessage = null;
    this.onerror = null;
    this.child = spawn(command[0], command.slice(1), { stdio: ['pipe', 'pipe', 'pipe'] });
    running.add(this.child);
    this.child.stdin.on('error', () => {});
    const post = (data) => this.onmessage?.({ data });
    createInterface({ input: this.child.stdout, crlfDelay: Infinity }).on('line', (line) => post({ line }));
    createInterface({ input: this.child.stderr, crlfDelay: Infinity }).on('line', (line) => post({ error: line }));
    this.child.on('error', (error) => post({ error: `cannot run ${command[0]}: ${error.message}` }));
    this.child.on('exit', (code, signal) => {
      running.delete(this.child);
      if (!this.terminated) post({ exit: signal ? 128 : code });
    });
  }

  postMessage(line) {
    if (this.child.stdin.writable) this.child.stdin.write(`${line}\n`);
  }

  terminate() {
    this.terminated = true;
    this.child.kill('SIGKILL');
  }
}
