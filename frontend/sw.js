// Keeps the page's own files so the page opens when neither the agent nor the
// network can serve it. API calls never pass through here: only GETs of this
// origin under /app/ are handled, network first.
var SHELL_CACHE = 'mervana-shell-v1';
var SHELL = ['./', './index.html', './offline-bootstrap.js'];

self.addEventListener('install', function (event) {
  event.waitUntil(
    caches.open(SHELL_CACHE)
      .then(function (cache) { return cache.addAll(SHELL); })
      .then(function () { return self.skipWaiting(); }));
});

self.addEventListener('activate', function (event) {
  event.waitUntil(
    caches.keys()
      .then(function (names) {
        return Promise.all(names.filter(function (name) { return name !== SHELL_CACHE; })
          .map(function (name) { return caches.delete(name); }));
      })
      .then(function () { return self.clients.claim(); }));
});

self.addEventListener('fetch', function (event) {
  var request = event.request;
  var url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin || url.pathname.indexOf('/app/') !== 0) return;
  event.respondWith(fetch(request).then(function (response) {
    // The copy is stored after the answer is handed over; a copy that cannot
    // be stored (a partial answer, say) is simply not kept.
    var copy = response.clone();
    event.waitUntil(caches.open(SHELL_CACHE)
      .then(function (cache) { return cache.put(request, copy); })
      .catch(function () {}));
    return response;
  }, function () {
    return caches.match(request).then(function (hit) { return hit || caches.match('./index.html'); });
  }));
});
