// The site kept for use without the network: every file of the site is
// stored when the worker installs (the build fills in the list and a
// version that changes with any file), and served from the store after
// that; a new version replaces the old store once it is complete.
'use strict';

const VERSION = 'unbuilt';
const FILES = [];
const STORE = 'quorbo-site-' + VERSION;

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const store = await caches.open(STORE);
    // Fetched afresh, not from the HTTP cache, so that the store holds this
    // version's files.
    await store.addAll(FILES.map((file) => new Request(file, { cache: 'reload' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith('quorbo-site-') && name !== STORE) await caches.delete(name);
    await self.clients.claim();
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const store = await caches.open(STORE);
    const kept = await store.match(request, { ignoreSearch: true }) ||
      (request.mode === 'navigate' ? await store.match('./') : undefined);
    return kept || fetch(request);
  })());
});
