// Keeps the page shell in the browser's cache.
var SHELL_CACHE = 'mervana-shell-v1';
var SHELL = ['./', './index.html', './offline-bootstrap.js'];
self.addEventListener('install', function (e) {
  e.waitUntil(caches.open(SHELL_CACHE).then(function (c) { return c.addAll(SHELL); }));
});
