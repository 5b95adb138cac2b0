// The service worker: keeps the site (kvdintro @VERSION@) for use without a network. Everything
// the page needs is in these few files, so it is all fetched at install and answered from the
// cache from then on; a new build has a new cache name and the old cache goes.
'use strict';
const CACHE = 'kvdintro-@digest@';
const FILES = ['./', './index.html', './manifest.webmanifest', './icon-128.png', './icon-256.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((n) => n.startsWith('kvdintro-') && n !== CACHE).map((n) => caches.delete(n))))
    .then(() => self.clients.claim()));
});

// The cache first, the query ignored (?capture and ?bench are the same page); anything not kept
// goes to the network.
self.addEventListener('fetch', (event) => {
  if (event.request.method !== 'GET') return;
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(event.request, { ignoreSearch: true }))
    .then((kept) => kept || fetch(event.request)));
});
