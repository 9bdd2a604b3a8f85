// The browser's own offline layer. Every call of the page goes through
// MVOffline.request: successful reads are copied into IndexedDB, and sales
// made while no server can be reached wait in a queue there until the browser
// is back online. Under the desktop agent the agent's own cache and queue do
// that work first; this layer steps in only when the agent cannot be reached.
(function () {
  'use strict';

  var DB_NAME = 'mervana_offline_v1';
  var CACHE_STORE = 'api_cache';
  var QUEUE_STORE = 'sync_queue';
  // The console build keeps the older rule: whenever the browser reports
  // offline, reads are answered locally, also under the agent.
  var KNOWS_AGENT = '@MERVANA_VARIANT@' !== 'console';

  var MSG_NOT_STORED = 'Sem internet e este conteúdo ainda não foi armazenado neste computador.';
  var MSG_NO_SERVER = 'Sem conexão com o servidor e sem cópia local deste conteúdo.';
  var MSG_NEEDS_SERVER = 'Sem internet. Esta operação exige conexão com o servidor.';
  var MSG_NOT_SAVED = 'Sem conexão com o servidor e a venda NÃO pôde ser salva neste computador. Tente novamente.';

  var dbPromise = null;

  function openDb() {
    if (!dbPromise) {
      dbPromise = new Promise(function (resolve, reject) {
        var req = indexedDB.open(DB_NAME, 1);
        req.onupgradeneeded = function () {
          var db = req.result;
          if (!db.objectStoreNames.contains(CACHE_STORE)) db.createObjectStore(CACHE_STORE, { keyPath: 'key' });
          if (!db.objectStoreNames.contains(QUEUE_STORE)) db.createObjectStore(QUEUE_STORE, { keyPath: 'id' });
        };
        req.onsuccess = function () { resolve(req.result); };
        req.onerror = function () { reject(req.error); };
        req.onblocked = function () { reject(new Error('IndexedDB bloqueado')); };
      });
      // A failed open is tried again on the next use instead of failing forever.
      dbPromise.catch(function () { dbPromise = null; });
    }
    return dbPromise;
  }

  // One IndexedDB transaction per operation; `work` gets the object store and
  // returns the request whose result is wanted.
  function withStore(name, mode, work) {
    return openDb().then(function (db) {
      return new Promise(function (resolve, reject) {
        var tx = db.transaction(name, mode);
        var req = work(tx.objectStore(name));
        tx.oncomplete = function () { resolve(req ? req.result : undefined); };
        tx.onerror = function () { reject(tx.error); };
        tx.onabort = function () { reject(tx.error || new Error('transação abortada')); };
      });
    });
  }

  function dbGet(name, key) { return withStore(name, 'readonly', function (s) { return s.get(key); }); }
  function dbPut(name, value) { return withStore(name, 'readwrite', function (s) { return s.put(value); }); }
  function dbDelete(name, key) { return withStore(name, 'readwrite', function (s) { return s.delete(key); }); }
  function dbAll(name) { return withStore(name, 'readonly', function (s) { return s.getAll(); }); }

  function cacheKey(path) { return location.origin + location.pathname + '::' + path; }

  function underAgent() {
    return location.hostname === '127.0.0.1' || location.hostname === 'localhost';
  }

  function browserOffline() { return navigator.onLine === false; }

  function localId() {
    if (window.crypto && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
    return 'mv-' + Date.now() + '-' + Math.random().toString(16).slice(2);
  }

  // A fetch that could not reach any server, told apart from one answered
  // with an error status.
  function NetworkFailure(cause) { this.cause = cause; }

  function detailOf(data) { return data && typeof data.detail === 'string' && data.detail ? data.detail : ''; }

  function httpError(data, status) {
    var err = new Error(detailOf(data) || 'Erro');
    err.status = status;
    return err;
  }

  function decoded(status, text, notJson) {
    var data;
    try { data = JSON.parse(text); } catch (e) { data = notJson; }
    return { status: status, ok: status >= 200 && status < 300, data: data, text: text };
  }

  // A read through XMLHttpRequest: Chromium hands a large body to the page
  // sooner this way than through fetch's stream (a list of 10,000 products,
  // 7 MB, came about 100 ms sooner).
  function read(path, options) {
    return new Promise(function (resolve, reject) {
      var signal = options.signal;
      if (signal && signal.aborted) { reject(aborted()); return; }
      var xhr = new XMLHttpRequest();
      xhr.open('GET', path);
      var headers = options.headers || {};
      Object.keys(headers).forEach(function (name) { xhr.setRequestHeader(name, headers[name]); });
      xhr.onload = function () { resolve({ status: xhr.status, text: xhr.responseText }); };
      xhr.onerror = xhr.ontimeout = function () { reject(new NetworkFailure(new Error('falha de rede'))); };
      xhr.onabort = function () {
        reject(signal && signal.aborted ? aborted() : new NetworkFailure(new Error('falha de rede')));
      };
      if (signal) signal.addEventListener('abort', function () { xhr.abort(); });
      xhr.send();
    });
  }

  // A request its caller gave up (AbortController): neither a failure of the
  // network nor answered from a local copy.
  function aborted() {
    try { return new DOMException('A leitura foi cancelada.', 'AbortError'); } catch (e) {
      var error = new Error('A leitura foi cancelada.');
      error.name = 'AbortError';
      return error;
    }
  }

  // The answer as status and decoded JSON; a body that is not JSON reads as
  // notJson (for the screens, a "Erro de resposta" detail).
  function send(path, options, notJson) {
    if (notJson === undefined) notJson = { detail: 'Erro de resposta' };
    var method = String(options.method || 'GET').toUpperCase();
    var plain = !options.headers || !(typeof Headers !== 'undefined' && options.headers instanceof Headers);
    if (method === 'GET' && plain && typeof XMLHttpRequest === 'function') {
      return read(path, options).then(function (answer) { return decoded(answer.status, answer.text, notJson); });
    }
    return fetch(path, options).then(function (response) {
      return response.text().then(function (text) { return decoded(response.status, text, notJson); });
    }, function (cause) {
      if (cause && cause.name === 'AbortError') throw cause;
      throw new NetworkFailure(cause);
    });
  }

  // Copies still to be stored, by key. Storing one clones the whole answer
  // (a list of 10,000 products took a fifth of a second on the page's
  // thread), so a worker stores it from the answer's text on a thread of its
  // own, once the screen has drawn it and the page is idle; where no worker
  // can, the page stores the answer itself. Whatever reads a copy waits for
  // the pending one of its key first, so it never reads an older one.
  var pendingCopies = Object.create(null);

  // The worker's whole program: it opens the same database as the page and
  // stores each copy it is sent as the page would.
  function copierProgram(dbName, version, cacheStore, queueStore) {
    var opened = null;
    function open() {
      if (!opened) {
        opened = new Promise(function (resolve, reject) {
          var req = indexedDB.open(dbName, version);
          req.onupgradeneeded = function () {
            var db = req.result;
            if (!db.objectStoreNames.contains(cacheStore)) db.createObjectStore(cacheStore, { keyPath: 'key' });
            if (!db.objectStoreNames.contains(queueStore)) db.createObjectStore(queueStore, { keyPath: 'id' });
          };
          req.onsuccess = function () {
            var db = req.result;
            // A newer version of the page upgrading the database is not held up.
            db.onversionchange = function () { db.close(); opened = null; };
            resolve(db);
          };
          req.onerror = function () { reject(req.error); };
          req.onblocked = function () { reject(new Error('blocked')); };
        });
        opened.catch(function () { opened = null; });
      }
      return opened;
    }
    self.onmessage = function (event) {
      var m = event.data;
      open().then(function (db) {
        return new Promise(function (resolve, reject) {
          var tx = db.transaction(cacheStore, 'readwrite');
          tx.objectStore(cacheStore).put({ key: m.key, data: JSON.parse(m.text), updated_at: m.at });
          tx.oncomplete = resolve;
          tx.onerror = function () { reject(tx.error); };
          tx.onabort = function () { reject(tx.error); };
        });
      }).then(function () { self.postMessage({ id: m.id, ok: true }); },
        function (e) { self.postMessage({ id: m.id, ok: false, error: String(e && e.message || e) }); });
    };
  }

  var copier = null;          // the worker, false where none can be had
  var copierWaits = Object.create(null);
  var copierNext = 0;

  function copierWorker() {
    if (copier === null) {
      try {
        var program = '(' + copierProgram.toString() + ')(' + [DB_NAME, 1, CACHE_STORE, QUEUE_STORE]
          .map(function (v) { return JSON.stringify(v); }).join(', ') + ');';
        copier = new Worker(URL.createObjectURL(new Blob([program], { type: 'text/javascript' })));
        copier.onmessage = function (event) {
          var done = copierWaits[event.data.id];
          delete copierWaits[event.data.id];
          if (done) done(event.data.ok === true);
        };
        // A worker that cannot start answers nothing: what it was given is
        // stored by the page, and the page stores from then on.
        copier.onerror = function () {
          copier = false;
          Object.keys(copierWaits).forEach(function (id) { var done = copierWaits[id]; delete copierWaits[id]; done(false); });
        };
      } catch (e) {
        copier = false;
      }
    }
    return copier || null;
  }

  // Stores the copy in the worker; answers whether it did.
  function copyInWorker(key, text) {
    var worker = text === undefined ? null : copierWorker();
    if (!worker) return Promise.resolve(false);
    return openDb().then(function () {
      return new Promise(function (resolve) {
        var id = ++copierNext;
        copierWaits[id] = resolve;
        worker.postMessage({ id: id, key: key, text: text, at: Date.now() });
      });
    }, function () { return false; });
  }

  function afterPaint(work) {
    var done = false;
    function run() { if (!done) { done = true; work(); } }
    function whenIdle() {
      if (typeof requestIdleCallback === 'function') requestIdleCallback(run, { timeout: 1000 });
      else setTimeout(run, 0);
    }
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(function () { setTimeout(whenIdle, 0); });
    // A hidden page paints nothing: the copy is stored all the same.
    setTimeout(run, 2000);
  }

  function keepCopy(path, data, text) {
    var key = cacheKey(path);
    var stored = new Promise(function (resolve) {
      afterPaint(function () {
        copyInWorker(key, text).then(function (done) {
          if (done) return undefined;
          return dbPut(CACHE_STORE, { key: key, data: data, updated_at: Date.now() });
        }).catch(function (e) { console.warn('Falha ao guardar cópia local:', e); })
          .then(resolve);
      });
    });
    pendingCopies[key] = stored;
    stored.then(function () { if (pendingCopies[key] === stored) delete pendingCopies[key]; });
  }

  function storedCopy(key) {
    return Promise.resolve(pendingCopies[key]).then(function () { return dbGet(CACHE_STORE, key); });
  }

  function localCopy(path) {
    return storedCopy(cacheKey(path)).catch(function () { return undefined; });
  }

  function get(path, options) {
    var answerLocally = browserOffline() && !(KNOWS_AGENT && underAgent());
    if (answerLocally) {
      return localCopy(path).then(function (rec) {
        if (rec) return rec.data;
        throw new Error(MSG_NOT_STORED);
      });
    }
    return send(path, options).then(function (answer) {
      if (!answer.ok) throw httpError(answer.data, answer.status);
      keepCopy(path, answer.data, answer.text);
      return answer.data;
    }, function (failure) {
      if (!(failure instanceof NetworkFailure)) throw failure;
      return localCopy(path).then(function (rec) {
        if (rec) return rec.data;
        throw new Error(MSG_NO_SERVER);
      });
    });
  }

  function isOfflineSale(method, path) {
    return method === 'POST' && (path === '/vendas' || path.indexOf('/vendas?') === 0);
  }

  function plainHeaders(headers) {
    var out = {};
    if (!headers) return out;
    if (typeof Headers !== 'undefined' && headers instanceof Headers) {
      headers.forEach(function (value, name) { out[name] = value; });
    } else {
      Object.keys(headers).forEach(function (name) { out[name] = headers[name]; });
    }
    return out;
  }

  function withoutHeader(headers, name) {
    Object.keys(headers).forEach(function (h) { if (h.toLowerCase() === name) delete headers[h]; });
    return headers;
  }

  function adjustLocalStock(body) {
    var unit = Number(body && body.unidade_id);
    if (!unit) return Promise.resolve();
    var key = cacheKey('/produtos?unidade_id=' + unit);
    return storedCopy(key).then(function (rec) {
      if (!rec || !Array.isArray(rec.data)) return;
      // A product on several lines of the sale is lowered by all of them.
      var sold = {};
      (Array.isArray(body.itens) ? body.itens : []).forEach(function (item) {
        var id = Number(item && item.produto_id);
        sold[id] = (sold[id] || 0) + Number((item && item.quantidade) || 0);
      });
      var data = rec.data.map(function (p) {
        var q = sold[Number(p && p.id)];
        if (!q) return p;
        var copy = Object.assign({}, p);
        copy.estoque_nuvem = Number(p.estoque_nuvem || 0) - q;
        return copy;
      });
      return dbPut(CACHE_STORE, { key: key, data: data, updated_at: Date.now() });
    }).catch(function (e) { console.error('Falha ao ajustar estoque local:', e); });
  }

  function queueSale(path, options) {
    var body;
    try { body = options.body ? JSON.parse(options.body) : {}; } catch (e) { body = {}; }
    if (!body || typeof body !== 'object' || Array.isArray(body)) body = {};
    var id = localId();
    // A sale that already carries its operation id keeps it: the point of sale
    // may have sent it once and lost the answer after the service recorded
    // it, and the same id is what lets the service count it once.
    if (typeof body.client_operation_id !== 'string' || body.client_operation_id === '') body.client_operation_id = id;
    // When the sale was made travels with it; a body without that time gets
    // the moment it is queued.
    if (body.feita_em === undefined || body.feita_em === null) body.feita_em = new Date().toISOString();
    // The access token is not kept with the sale: the queue is sent with the
    // token of whoever is signed in then, and a token never outlives sign-out.
    var headers = withoutHeader(plainHeaders(options.headers), 'authorization');
    var record = { id: id, url: path, method: 'POST', body: body, headers: headers, created_at: Date.now(), status: 'PENDENTE' };
    return dbPut(QUEUE_STORE, record).then(function () {
      // Queued while the browser reports online: the server itself (the
      // agent, or the service in a plain browser) could not be reached, and
      // no 'online' event will come to send it.
      if (!browserOffline()) retryLater();
      return adjustLocalStock(body).then(function () {
        updateBadge();
        return { offline: true, queued: true, local_id: id };
      });
    }, function (e) {
      // The sale must not be reported as kept when it was not.
      console.error('Falha ao guardar venda offline:', e);
      throw new Error(MSG_NOT_SAVED);
    });
  }

  function other(path, options, method) {
    return send(path, options).then(function (answer) {
      if (!answer.ok) throw httpError(answer.data, answer.status);
      return answer.data;
    }, function (failure) {
      if (!(failure instanceof NetworkFailure)) throw failure;
      if (!isOfflineSale(method, path)) throw new Error(MSG_NEEDS_SERVER);
      return queueSale(path, options);
    });
  }

  function request(path, options) {
    options = options || {};
    var method = String(options.method || 'GET').toUpperCase();
    if (method === 'GET') return get(path, options);
    return other(path, options, method);
  }

  function pending() { return dbAll(QUEUE_STORE); }

  var syncing = false;
  var syncAgain = false;
  var retryTimer = null;
  var RETRY_MS = 10000;

  // A pass tried again in a while: for sales the server could not be
  // reached for while the browser reports online (the agent stopped under a
  // page that stays online), which no 'online' event would ever send. One
  // timer at a time; a pass that reaches the server sets none.
  function retryLater() {
    if (retryTimer) return;
    retryTimer = setTimeout(function () {
      retryTimer = null;
      sync();
    }, RETRY_MS);
  }

  function sendRecord(rec) {
    var headers = withoutHeader(withoutHeader(withoutHeader(plainHeaders(rec.headers), 'content-type'),
      'authorization'), 'x-mervana-replay');
    headers['Content-Type'] = 'application/json';
    // Tells the service this is a queued sale sent late, to be recorded at
    // its feita_em and checked as made offline.
    headers['X-Mervana-Replay'] = '1';
    var token = localStorage.getItem('mv_token');
    if (token) headers['Authorization'] = 'Bearer ' + token;
    return send(rec.url, { method: rec.method, headers: headers, body: JSON.stringify(rec.body) }, {});
  }

  // One pass: queued sales go out oldest first; a refusal for authorisation
  // ends the pass, since every later sale would be refused the same way.
  async function sync() {
    if (browserOffline()) return;
    if (syncing) {
      // Sales queued after this pass read the queue are sent by another.
      syncAgain = true;
      return;
    }
    syncing = true;
    var unreachable = false;
    try {
      var records = await pending();
      records.sort(function (a, b) { return a.created_at - b.created_at; });
      for (var i = 0; i < records.length; i++) {
        var rec = records[i];
        var answer;
        try { answer = await sendRecord(rec); } catch (e) { unreachable = true; break; }
        if (answer.ok) {
          await dbDelete(QUEUE_STORE, rec.id);
        } else if (answer.status === 401 || answer.status === 403) {
          rec.status = 'BLOQUEADA';
          rec.erro = detailOf(answer.data) || 'Autorização necessária';
          await dbPut(QUEUE_STORE, rec);
          break;
        } else {
          rec.status = 'ERRO';
          rec.erro = detailOf(answer.data) || 'HTTP ' + answer.status;
          await dbPut(QUEUE_STORE, rec);
        }
      }
    } catch (e) {
      console.error('Falha na sincronização:', e);
    } finally {
      syncing = false;
      if (unreachable || syncAgain) retryLater();
      syncAgain = false;
      updateBadge();
    }
  }

  function badgeElement() {
    var el = document.getElementById('mvOfflineBadge');
    if (el || !document.body) return el;
    el = document.createElement('div');
    el.id = 'mvOfflineBadge';
    el.setAttribute('role', 'status');
    el.style.cssText = 'position:fixed;right:12px;bottom:12px;z-index:2147483647;padding:7px 10px;' +
      'border-radius:999px;border:1px solid #cbd5e1;box-shadow:0 4px 14px rgba(15,23,42,.12);' +
      'font:600 12px system-ui,-apple-system,"Segoe UI",Roboto,Arial,sans-serif;color:#0f172a;pointer-events:none;';
    document.body.appendChild(el);
    return el;
  }

  function updateBadge() {
    return pending().catch(function () { return []; }).then(function (records) {
      var waiting = 0, errors = 0;
      records.forEach(function (r) {
        if (r.status === 'PENDENTE' || r.status === 'BLOQUEADA') waiting++;
        else if (r.status === 'ERRO') errors++;
      });
      var text, background;
      if (browserOffline()) {
        text = 'Offline';
        if (waiting) text += ' • ' + waiting + ' pendente(s)';
        if (errors) text += ' • ' + errors + ' erro(s)';
        background = '#fff7ed';
      } else if (errors) {
        text = 'Sincronização com erro • ' + errors;
        background = '#fef2f2';
      } else if (waiting) {
        text = 'Sincronizando • ' + waiting + ' pendente(s)';
        background = '#eff6ff';
      } else {
        text = 'Online';
        background = '#ecfdf5';
      }
      var el = badgeElement();
      if (el) {
        el.textContent = text;
        el.style.background = background;
      }
    });
  }

  function announce() {
    window.dispatchEvent(new CustomEvent('mv-offline-status', { detail: { online: navigator.onLine } }));
  }

  window.addEventListener('online', function () { announce(); updateBadge(); sync(); });
  window.addEventListener('offline', function () { announce(); updateBadge(); });
  window.addEventListener('load', function () {
    updateBadge();
    if (!browserOffline()) sync();
    if ('serviceWorker' in navigator) {
      try { navigator.serviceWorker.register('sw.js').catch(function () {}); } catch (e) { /* not offered here */ }
    }
  });

  // Settles once every copy pending now is stored (or has failed to be).
  function copiesStored() {
    return Promise.all(Object.keys(pendingCopies).map(function (key) { return pendingCopies[key]; })).then(function () {});
  }

  window.MVOffline = { request: request, sync: sync, updateBadge: updateBadge, pending: pending, copiesStored: copiesStored };
})();
