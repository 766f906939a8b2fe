// The local server: isolation headers and types on what it serves, and no way
// out of its root, whatever the spelling of the path; the command line's
// folder argument and its plain-host mode.

import assert from 'node:assert/strict';
import { mkdir, mkdtemp, rm, symlink, writeFile } from 'node:fs/promises';
import { spawn } from 'node:child_process';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { startServer } from '../server.mjs';

const SECRET = 'outside the root';

let base;
let server;
let port;

before(async () => {
  base = await mkdtemp(path.join(os.tmpdir(), 'korvane-server-'));
  const root = path.join(base, 'web');
  await mkdir(path.join(root, 'sub'), { recursive: true });
  await writeFile(path.join(root, 'index.html'), '<!doctype html><title>page</title>');
  await writeFile(path.join(root, 'app.js'), 'export {};');
  await writeFile(path.join(root, 'korvane.wasm'), Buffer.from([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0]));
  await writeFile(path.join(root, 'app.css'), 'body {}');
  await writeFile(path.join(root, 'favicon.svg'), '<svg xmlns="http://www.w3.org/2000/svg"/>');
  await writeFile(path.join(root, 'sub', 'index.html'), '<!doctype html><title>sub</title>');
  await writeFile(path.join(base, 'secret.txt'), SECRET);
  await mkdir(path.join(base, 'webby'));
  await writeFile(path.join(base, 'webby', 'secret.txt'), SECRET);
  await symlink(path.join(base, 'secret.txt'), path.join(root, 'link.txt'));
  server = await startServer({ root, port: 0, host: '127.0.0.1' });
  port = server.address().port;
});

after(async () => {
  server.closeAllConnections();
  await new Promise((resolve) => server.close(resolve));
  await rm(base, { recursive: true, force: true });
});

// The request line is sent as written: no URL class normalises the path first.
function request(rawPath, method = 'GET', toPort = port) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: toPort, path: rawPath, method, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (chunk) => chunks.push(chunk));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end();
  });
}

describe('served files', () => {
  const cases = [
    ['/', 'text/html; charset=utf-8', 'page'],
    ['/index.html', 'text/html; charset=utf-8', 'page'],
    ['/index.html?reload=1', 'text/html; charset=utf-8', 'page'],
    ['/sub/', 'text/html; charset=utf-8', 'sub'],
    ['/sub', 'text/html; charset=utf-8', 'sub'],
    ['/app.js', 'text/javascript; charset=utf-8', 'export'],
    ['/korvane.wasm', 'application/wasm', 'asm'],
    ['/app.css', 'text/css; charset=utf-8', 'body'],
    ['/favicon.svg', 'image/svg+xml', 'svg'],
    ['/%61pp.js', 'text/javascript; charset=utf-8', 'export'],
  ];
  for (const [url, type, text] of cases) {
    test(`${url} is served as ${type} with the isolation headers`, async () => {
      const res = await request(url);
      assert.equal(res.status, 200);
      assert.equal(res.headers['content-type'], type);
      assert.equal(res.headers['cross-origin-opener-policy'], 'same-origin');
      assert.equal(res.headers['cross-origin-embedder-policy'], 'require-corp');
      assert.match(res.body.toString('latin1'), new RegExp(text));
    });
  }

  test('HEAD gives the headers and no body', async () => {
    const res = await request('/korvane.wasm', 'HEAD');
    assert.equal(res.status, 200);
    assert.equal(res.headers['content-type'], 'application/wasm');
    assert.equal(res.headers['content-length'], '8');
    assert.equal(res.body.length, 0);
  });

  test('a missing file is 404 and still carries the isolation headers', async () => {
    const res = await request('/nothing-here.js');
    assert.equal(res.status, 404);
    assert.equal(res.headers['cross-origin-embedder-policy'], 'require-corp');
  });

  test('other methods are refused', async () => {
    for (const method of ['POST', 'PUT', 'DELETE']) {
      const res = await request('/index.html', method);
      assert.equal(res.status, 405, method);
    }
  });
});

describe('paths that try to leave the root', () => {
  const escapes = [
    '/../secret.txt',
    '/sub/../../secret.txt',
    '/%2e%2e/secret.txt',
    '/%2E%2E/secret.txt',
    '/.%2e/secret.txt',
    '/%2e./secret.txt',
    '/..%2fsecret.txt',
    '/%2e%2e%2fsecret.txt',
    '/sub%2f..%2f..%2fsecret.txt',
    '/%2e%2e%5csecret.txt',
    '/..\\secret.txt',
    '/%252e%252e/secret.txt',
    '/../webby/secret.txt',
    '/%2e%2e/webby/secret.txt',
    '//../secret.txt',
    '/./../secret.txt',
    '/index.html%00',
    '/%00../secret.txt',
    '/%zz',
    '/link.txt',
    'secret.txt',
    '*',
  ];
  for (const url of escapes) {
    test(`${url} is refused`, async () => {
      const res = await request(url);
      assert.ok(res.status === 400 || res.status === 404, `status ${res.status}`);
      assert.ok(!res.body.toString().includes(SECRET), 'the file outside the root was served');
    });
  }
});

describe('the command line', () => {
  const SERVER = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', 'server.mjs');

  // Runs the server on a free port; resolves to { port, line, stop() } once
  // it says where it listens, or to { status, errors } when it ends first.
  function run(args, env) {
    const child = spawn(process.execPath, [SERVER, ...args], { env: { ...process.env, PORT: '0', ...env } });
    let out = '';
    let errors = '';
    child.stderr.on('data', (chunk) => {
      errors += chunk;
    });
    return new Promise((resolve) => {
      child.stdout.on('data', (chunk) => {
        out += chunk;
        const found = /^Serving .*:(\d+)\/ .*$/m.exec(out);
        if (found) resolve({ port: Number(found[1]), line: found[0], stop: () => child.kill('SIGTERM') });
      });
      child.on('exit', (status) => resolve({ status, errors }));
    });
  }

  for (const [plain, isolated] of [[undefined, true], ['1', false]]) {
    test(`serves the folder it is given, ${isolated ? 'with' : 'without'} the isolation headers (PLAIN=${plain ?? ''})`, async () => {
      const served = await run([path.join(base, 'web', 'sub')], plain ? { PLAIN: plain } : {});
      try {
        assert.ok(served.port, `the server did not start: ${served.errors}`);
        assert.match(served.line, isolated ? /with the isolation headers/ : /as a plain host/);
        const res = await request('/', 'GET', served.port);
        assert.equal(res.status, 200);
        assert.match(res.body.toString(), /<title>sub<\/title>/);
        assert.equal(res.headers['cross-origin-opener-policy'], isolated ? 'same-origin' : undefined);
        assert.equal(res.headers['cross-origin-embedder-policy'], isolated ? 'require-corp' : undefined);
        assert.equal(res.headers['x-content-type-options'], 'nosniff');
      } finally {
        served.stop?.();
      }
    });
  }

  test('a folder without index.html is refused with a message', async () => {
    const ended = await run([path.join(base, 'webby')]);
    assert.equal(ended.status, 1);
    assert.match(ended.errors, /holds no index\.html/);
  });
});
