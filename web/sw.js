"use strict";
// The page's service worker: keeps every file of the page in a cache named
// after the build, so that the page opens and plays without a network. A new
// build is a new cache; it takes over when the page asks (offline.js), and
// the caches of older builds are dropped then.
const kBuild = "@BUILD@";
const kFiles = "@FILES@";
const kCachePrefix = "pelnoro-";
const kCache = `${kCachePrefix}${kBuild}`;

// Fetched past the browser's HTTP cache, which may still hold an older
// build's files.
self.addEventListener("install", (event) => {
  const requests = ["./", ...kFiles].map((file) => new Request(file, { cache: "reload" }));
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(requests)));
});

self.addEventListener("activate", (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys()) {
      if (name.startsWith(kCachePrefix) && name !== kCache) await caches.delete(name);
    }
    await self.clients.claim();
  })());
});

self.addEventListener("message", (event) => {
  if (event.data === "take over") self.skipWaiting();
});

// The page's own files from the cache; the page's address under any query
// (it carries the run's arguments) is the page itself.
self.addEventListener("fetch", (event) => {
  if (event.request.method !== "GET") return;
  event.respondWith((async () => {
    const cache = await caches.open(kCache);
    const cached = await cache.match(event.request, { ignoreSearch: event.request.mode === "navigate" });
    return cached ?? fetch(event.request);
  })());
});
