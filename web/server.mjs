// The page's local web server: serves the files of one folder and nothing else.
//
//   node web/server.mjs [FOLDER]   FOLDER (default build/web/) on http://localhost:8080/
//                                  (PORT=n for another port, HOST=address to listen on)
//   PLAIN=1 node web/server.mjs    the same without the isolation headers, as a plain
//                                  static host serves it
//
// Every answer carries the two isolation headers (Cross-Origin-Opener-Policy
// and Cross-Origin-Embedder-Policy) that make the page cross-origin isolated:
// without them the browser gives the engine's threads no shared memory. With
// PLAIN=1 (or { isolation: false }) they are left out, and the page's service
// worker adds them itself after one reload.
//
// A request names a file by its URL path. The path is percent-decoded once and
// refused (400) when it is malformed or holds a NUL, a backslash or a ".."
// segment, before or after decoding; what remains is resolved under the root,
// and a file whose real path (symbolic links followed) lies outside the root
// is not found (404). Only GET and HEAD are answered.

import { createReadStream } from 'node:fs';
import { realpath, stat } from 'node:fs/promises';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const DEFAULT_ROOT = path.resolve(HERE, '..', 'build', 'web');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.wasm': 'application/wasm',
  '.json': 'application/json; charset=utf-8',
  '.webmanifest': 'application/manifest+json; charset=utf-8',
  '.map': 'application/json; charset=utf-8',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.txt': 'text/plain; charset=utf-8',
  '.pgn': 'application/x-chess-pgn',
};

export function contentType(file) {
  return TYPES[path.extname(file).toLowerCase()] ?? 'application/octet-stream';
}

const ISOLATION_HEADERS = {
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cross-Origin-Embedder-Policy': 'require-corp',
  'Cross-Origin-Resource-Policy': 'same-origin',
};
const PLAIN_HEADERS = {
  'X-Content-Type-Options': 'nosniff',
  'Cache-Control': 'no-cache',
};

// The URL path of a request as a relative file path under the root, or null
// when the request is to be refused.
export function relativeFilePath(rawUrl) {
  const rawPath = rawUrl.split(/[?#]/, 1)[0];
  if (!rawPath.startsWith('/')) return null;
  let decoded;
  try {
    decoded = decodeURIComponent(rawPath);
  } catch {
    return null;
  }
  for (const text of [rawPath, decoded]) {
    if (text.includes('\0') || text.includes('\\')) return null;
    if (text.split('/').some((segment) => segment === '..')) return null;
  }
  const relative = decoded.replace(/^\/+/, '');
  return relative === '' || relative.endsWith('/') ? relative + 'index.html' : relative;
}

function refuse(response, headers, status, text) {
  response.writeHead(status, { ...headers, 'Content-Type': 'text/plain; charset=utf-8' });
  response.end(text + '\n');
}

async function resolveUnderRoot(realRoot, relative) {
  let file = path.resolve(realRoot, relative);
  let info = await stat(file);
  if (info.isDirectory()) {
    file = path.join(file, 'index.html');
    info = await stat(file);
  }
  const real = await realpath(file);
  if (!real.startsWith(realRoot + path.sep) || !info.isFile()) return null;
  return { file: real, size: info.size };
}

// Starts serving `root` on host:port (port 0 picks a free one), with the
// isolation headers unless `isolation` is false, and resolves to the
// listening http.Server.
export async function startServer({ root = DEFAULT_ROOT, port = 8080, host = '127.0.0.1', isolation = true } = {}) {
  const realRoot = await realpath(root);
  const headers = isolation ? { ...ISOLATION_HEADERS, ...PLAIN_HEADERS } : PLAIN_HEADERS;
  const server = http.createServer(async (request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.setHeader('Allow', 'GET, HEAD');
      return refuse(response, headers, 405, 'Method not allowed');
    }
    const relative = relativeFilePath(request.url ?? '');
    if (relative === null) return refuse(response, headers, 400, 'Bad request');
    let found = null;
    try {
      found = await resolveUnderRoot(realRoot, relative);
    } catch {
      found = null;
    }
    if (found === null) return refuse(response, headers, 404, 'Not found');
    response.writeHead(200, {
      ...headers,
      'Content-Type': contentType(found.file),
      'Content-Length': found.size,
    });
    if (request.method === 'HEAD') return response.end();
    createReadStream(found.file)
      .on('error', () => response.destroy())
      .pipe(response);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => {
      server.off('error', reject);
      resolve();
    });
  });
  return server;
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const port = process.env.PORT ? Number(process.env.PORT) : 8080;
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    console.error(`server: PORT must be a port number, not "${process.env.PORT}"`);
    process.exit(1);
  }
  const host = process.env.HOST || '127.0.0.1';
  const isolation = !['1', 'yes', 'true'].includes((process.env.PLAIN ?? '').toLowerCase());
  const root = path.resolve(process.argv[2] ?? DEFAULT_ROOT);
  const shownRoot = process.argv[2] ?? 'build/web/';
  try {
    await stat(path.join(root, 'index.html'));
  } catch {
    console.error(process.argv[2]
      ? `server: ${shownRoot} holds no index.html`
      : 'server: build/web/index.html is missing; build the page first (make web)');
    process.exit(1);
  }
  const server = await startServer({ root, port, host, isolation }).catch((error) => {
    console.error(`server: cannot listen on ${host}:${port}: ${error.message}`);
    process.exit(1);
  });
  const shown = host === '127.0.0.1' || host === '::1' ? 'localhost' : host;
  const mode = isolation ? 'with the isolation headers' : 'as a plain host, without the isolation headers';
  console.log(`Serving ${shownRoot} on http://${shown}:${server.address().port}/ ${mode} (Ctrl-C ends)`);
  for (const signal of ['SIGINT', 'SIGTERM']) process.on(signal, () => {
      server.close(() => process.exit(0));
      server.closeAllConnections();
    });
}
