// The page's service worker (bundled into build/web/sw.js by build.mjs).
//
// 1. Offline: every file of the site, the engine's included, is precached at
//    install by workbox-precaching from the list build.mjs writes in
//    (PRECACHE_MANIFEST, each file with a hash of its bytes). The cache's name
//    ends in the build's hash (BUILD_HASH), so a new build makes a new cache
//    and the old one is removed when the new worker takes over.
// 2. Isolation: the engine's threads need shared memory, which the browser
//    grants only to a cross-origin isolated page. Every response this worker
//    gives the page carries the two headers that make it so (COOP
//    same-origin, COEP require-corp) and CORP same-origin, whether or not the
//    host sent them: on a plain static host the page reloads itself once when
//    this worker has taken control (hosting.js), and is isolated from then on.
//
// It answers only same-origin GET requests for the site's own files (from
// the cache, else from the network); everything else goes its usual way.

import { setCacheNameDetails } from 'workbox-core';
import { cleanupOutdatedCaches, getCacheKeyForURL, matchPrecache, precache } from 'workbox-precaching';

/* global PRECACHE_MANIFEST, BUILD_HASH */

setCacheNameDetails({ prefix: 'korvane', suffix: `${self.registration.scope}-${BUILD_HASH}` });
precache(PRECACHE_MANIFEST);
cleanupOutdatedCaches();

// The first worker takes control of the open page at once (on a plain host
// the page waits for that to reload itself). A worker of a new build waits,
// as service workers do, until no tab of the old build is open: a page keeps
// its engine files loaded and may still start an engine thread from them.
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));

const ISOLATION_HEADERS = {
  'Cross-Origin-Opener-Policy': 'same-origin',
  'Cross-Origin-Embedder-Policy': 'require-corp',
  'Cross-Origin-Resource-Policy': 'same-origin',
};

function isolated(response) {
  // An opaque or failed answer has no headers to add to.
  if (response.status === 0 || response.type === 'opaque') return response;
  const headers = new Headers(response.headers);
  for (const [name, value] of Object.entries(ISOLATION_HEADERS)) headers.set(name, value);
  return new Response(response.body, { status: response.status, statusText: response.statusText, headers });
}

// The precached copy of a request: the folder's address stands for its
// index.html, and a page address is looked up without its query.
async function cached(request) {
  const url = new URL(request.url);
  url.hash = '';
  if (request.mode === 'navigate') url.search = '';
  if (url.pathname.endsWith('/')) url.pathname += 'index.html';
  return getCacheKeyForURL(url.href) ? matchPrecache(url.href) : undefined;
}

self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  // The service worker's own script is never served from its cache.
  if (new URL(request.url).pathname === new URL(self.location.href).pathname) return;
  event.respondWith((async () => isolated((await cached(request)) ?? (await fetch(request))))());
});
