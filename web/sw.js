// Keeps the page working offline once it has been loaded: every file of the
// page is cached when this worker installs, and served from the cache first.
// The build writes the list and a version drawn from the files' contents, so
// a new build replaces the old cache on the next visit.
const kVersion = '@VERSION@';
const kAssets = /*@ASSETS@*/[];
const kCache = `tamrel-playground-${kVersion}`;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(kCache).then((cache) => cache.addAll(kAssets)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((keys) => Promise.all(keys.filter((k) => k.startsWith('tamrel-playground-') && k !== kCache).map((k) => caches.delete(k))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== self.location.origin) return;
  event.respondWith(caches.open(kCache)
    .then((cache) => cache.match(event.request, { ignoreSearch: true }))
    .then((hit) => hit || fetch(event.request)));
});
