// SPDX-License-Identifier: GPL-3.0-or-later
//
// The match runner's engine process (scripts/match.mjs): a UCI engine
// started in its own process group, its output read line by line, waits for
// an answer with a time limit, and the end of every process this script
// started when it exits.

import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';

export class EngineGone extends Error {} // the engine exited or closed its output
export class NoAnswer extends Error {} // the engine did not answer in time

// Every engine process started, so that none outlives this script.
const running = new Set();
process.on('exit', () => {
    for (const proc of running) {
        try {
            proc.kill('SIGKILL');
        } catch {
            // already gone
        }
    }
});

function sleep(ms) {
    return new Promise((r) => setTimeout(r, ms));
}

// A UCI engine process, its output read line by line.
export class Engine {
    constructor(command, options, label) {
        this.command = command; // argv
        this.options = options; // [[name, value], ...]
        this.label = label;
        this.name = label;
        this.proc = null;
        this.stderrTail = [];
    }

    async start(timeout = 10) {
        this.stderrTail = [];
        this.lines = [];
        this.ended = false;
        this.waiter = null;
        this.spawnError = null;
        // Its own process group: Ctrl-C reaches this script, which then
        // reports and ends the engines, not the engines first.
        const proc = spawn(this.command[0], this.command.slice(1), { stdio: ['pipe', 'pipe', 'pipe'], detached: true });
        this.proc = proc;
        running.add(proc);
        proc.exited = new Promise((r) => proc.once('exit', (code, signal) => r(signal ? `signal ${signal}` : code)));
        proc.exited.then(() => running.delete(proc));
        proc.stderrDone = new Promise((r) => proc.stderr.once('close', r));
        proc.on('error', (e) => {
            this.spawnError = e;
            this.ended = true;
            running.delete(proc);
            if (this.waiter) this.waiter();
        });
        proc.stdin.on('error', () => {}); // a closed pipe shows up as EngineGone in send()
        const out = createInterface({ input: proc.stdout, crlfDelay: Infinity });
        out.on('line', (line) => {
            this.lines.push(line);
            if (this.waiter) this.waiter();
        });
        out.on('close', () => {
            this.ended = true;
            if (this.waiter) this.waiter();
        });
        createInterface({ input: proc.stderr, crlfDelay: Infinity }).on('line', (line) => {
            this.stderrTail.push(line);
            if (this.stderrTail.length > 20) this.stderrTail.shift();
        });

        this.send('uci');
        for (const line of await this.waitFor((l) => l === 'uciok', timeout)) {
            if (line.startsWith('id name ')) this.name = line.slice('id name '.length).trim();
        }
        for (const [name, value] of this.options) this.send(`setoption name ${name} value ${value}`);
        await this.ready(timeout);
    }

    send(line) {
        const proc = this.proc;
        if (!proc || this.spawnError || proc.stdin.destroyed || !proc.stdin.writable) {
            throw new EngineGone(`${this.name} closed its input`);
        }
        proc.stdin.write(`${line}\n`);
    }

    async exitStatus() {
        const proc = this.proc;
        if (!proc) return 'not started';
        if (proc.exitCode !== null) return proc.exitCode;
        if (proc.signalCode !== null) return `signal ${proc.signalCode}`;
        return Promise.race([proc.exited, sleep(1000).then(() => 'still running')]);
    }

    // After the engine's output has ended: its exit status, once what it
    // wrote to standard error has been read (for the loss's reason).
    async endStatus() {
        const code = await this.exitStatus();
        if (this.proc) await Promise.race([this.proc.stderrDone, sleep(500)]);
        return code;
    }

    // The lines up to and including the first one for which done() holds.
    waitFor(done, timeout) {
        return new Promise((resolve, reject) => {
            const seen = [];
            let settled = false;
            const finish = (fn, value) => {
                if (settled) return;
                settled = true;
                clearTimeout(timer);
                this.waiter = null;
                fn(value);
            };
            const pump = () => {
                while (this.lines.length) {
                    const line = this.lines.shift();
                    seen.push(line);
                    if (done(line)) return finish(resolve, seen);
                }
                if (this.ended) {
                    this.waiter = null;
                    if (this.spawnError) {
                        finish(reject, new EngineGone(`cannot run ${this.command[0]}: ${this.spawnError.message}`));
                    } else {
                        this.endStatus().then((code) => finish(reject, new EngineGone(`${this.name} ended (exit status ${code})`)));
                    }
                }
            };
            const timer = setTimeout(
                () => finish(reject, new NoAnswer(`${this.name} gave no answer within ${timeout.toFixed(1)} s`)),
                Math.max(0, timeout * 1000));
            this.waiter = pump;
            pump();
        });
    }

    async ready(timeout = 10) {
        this.send('isready');
        await this.waitFor((l) => l === 'readyok', timeout);
    }

    alive() {
        const proc = this.proc;
        return proc !== null && !this.spawnError && proc.exitCode === null && proc.signalCode === null;
    }

    async stop() {
        const proc = this.proc;
        if (!proc) return;
        if (this.alive()) {
            try {
                this.send('quit');
                await Promise.race([proc.exited, sleep(2000)]);
            } catch {
                // closed already
            }
        }
        if (this.alive()) {
            proc.kill('SIGKILL');
            await proc.exited;
        }
        for (const stream of [proc.stdin, proc.stdout, proc.stderr]) stream.destroy();
        running.delete(proc);
        this.proc = null;
    }
}

// The last score and depth an engine reported, as a PGN comment text like
// +0.35/12 (from the mover's point of view).
export function searchSummary(lines) {
    let score = null;
    let depth = null;
    for (const line of lines) {
        if (!line.startsWith('info')) continue;
        const s = /\bscore (cp|mate) (-?\d+)/.exec(line);
        if (s) {
            const value = Number(s[2]);
            if (s[1] === 'cp') score = (value >= 0 ? '+' : '-') + (Math.abs(value) / 100).toFixed(2);
            else score = value > 0 ? `+M${value}` : `-M${-value}`;
        }
        const d = /\bdepth (\d+)/.exec(line);
        if (d) depth = d[1];
    }
    if (score === null) return '';
    return score + (depth ? `/${depth}` : '');
}
