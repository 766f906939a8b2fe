// What the node-uci compatibility tests share: the command line, the skip
// status when the npm packages are not installed, and a bound on each wait.

import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
export const SKIP = 77;
export const TIMEOUT_MS = 30000;

// [--engine PATH]; the engine is KORVANE or build/release/korvane otherwise.
export function parse_args(argv) {
    const opts = { engine: process.env.KORVANE || resolve(here, '../../build/release/korvane') };
    for (let i = 0; i < argv.length; i++) {
        if (argv[i] === '--engine' && i + 1 < argv.length) opts.engine = resolve(argv[++i]);
        else throw new Error(`unknown argument ${argv[i]}`);
    }
    return opts;
}

// node-uci's Engine, or the skip status when it is not installed.
export async function load_engine_class() {
    try {
        return (await import('node-uci')).default.Engine;
    } catch (e) {
        if (e && e.code === 'ERR_MODULE_NOT_FOUND') {
            console.log('compat: the npm packages are not installed; install them with');
            console.log('    npm ci --prefix tests/compat');
            process.exit(SKIP);
        }
        throw e;
    }
}

export function with_timeout(promise, ms, what) {
    let timer;
    const timeout = new Promise((_, reject) => {
        timer = setTimeout(() => reject(new Error(`no answer to ${what} within ${ms} ms`)), ms);
    });
    return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}
