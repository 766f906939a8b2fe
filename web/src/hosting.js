// The page's service worker (sw.js) from the page's side: registered on
// every visit, so that the site is cached for offline use; on a host that
// sends no isolation headers, the page reloads itself once the worker
// controls it, and is then cross-origin isolated through the worker.

const RELOADED = 'korvane-isolation-reload';

// Registers the worker. Resolves to true when the page is about to reload
// (the rest of the page should not start), false when it goes on as it is.
export async function prepareHosting() {
  const workers = navigator.serviceWorker;
  if (!workers || !window.isSecureContext) return false;
  const registered = workers.register('sw.js').catch(() => null);
  if (globalThis.crossOriginIsolated) {
    sessionStorage.removeItem(RELOADED);
    return false;
  }
  // Reloaded once already and still not isolated: go on, and the engine
  // will say why it cannot run.
  if (sessionStorage.getItem(RELOADED)) return false;
  const registration = await registered;
  if (!registration) return false;
  // A worker already active but not in control (a forced reload) takes
  // control at the next load; a new one takes it as soon as it is active.
  // One that does not become active in time (its install failed) is given up.
  if (!workers.controller && !registration.active) {
    const control = new Promise((resolve) => workers.addEventListener('controllerchange', () => resolve(true), { once: true }));
    const late = new Promise((resolve) => setTimeout(() => resolve(false), 20000));
    if (!(await Promise.race([control, late]))) return false;
  }
  sessionStorage.setItem(RELOADED, '1');
  // A new load of the same address rather than a reload: chromium keeps the
  // first, unisolated answer for a later reload of a reloaded page. An
  // address with a #fragment can only be reloaded (a replace would stay in
  // the document).
  if (window.location.hash) window.location.reload();
  else window.location.replace(window.location.href);
  return true;
}
