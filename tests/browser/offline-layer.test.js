// The browser's own offline layer, in a plain browser: the page is served by
// the service under a host name that is neither 127.0.0.1 nor localhost, and
// the network is cut with the browser's offline switch.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';
import { launchBrowser } from './lib/browser.js';
import { openTill, postSale as postSaleFrom, saleCount as countSales, signIn, until } from './lib/client.js';
import { ADMIN_PASSWORD, startService } from './lib/system.js';

const HOST = 'mervana.test';
// Checks are polled on a timer: polling them on animation frames timed out here.
const POLL = { polling: 100 };
const NOT_STORED = 'Sem internet e este conteúdo ainda não foi armazenado neste computador.';
const NEEDS_SERVER = 'Sem internet. Esta operação exige conexão com o servidor.';
// The form of `new Date().toISOString()`.
const ISO_UTC = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;

let service;
let browser;
let page;
let product;

before(async () => {
  service = await startService();
  // The sales sent online are rung up at Caixa 1, which the shop requires open.
  await openTill(service, 1, 1);
  browser = await launchBrowser({ hostRules: `MAP ${HOST} 127.0.0.1` });
  page = await browser.newPage();
  await page.goto(`http://${HOST}:${service.port}/app/`);
  await signIn(page, 'admin', ADMIN_PASSWORD);
  const products = await page.evaluate(() => api('/produtos?unidade_id=1'));
  product = products.find((p) => p.tipo_cadastro === 'PRODUTO' && p.estoque_nuvem > 10);
});

after(async () => {
  await browser?.close();
  await service?.dispose();
});

beforeEach(async () => {
  await browser.context.setOffline(false);
  await page.waitForFunction(() => navigator.onLine, null, POLL);
});

function inPage(fn, arg) {
  return page.evaluate(fn, arg);
}

const badge = () => page.textContent('#mvOfflineBadge');
const badgeBecomes = (text) => page.waitForFunction(
  (t) => document.getElementById('mvOfflineBadge').textContent === t, text, POLL);
const pending = () => inPage(() => MVOffline.pending());
const failureOf = (path, options) => inPage(([p, o]) => api(p, o).then(() => null, (e) => e.message), [path, options]);

async function goOffline() {
  await browser.context.setOffline(true);
  await page.waitForFunction(() => !navigator.onLine, null, POLL);
}

const saleCount = () => countSales(service);

function sale(extra = {}) {
  return {
    unidade_id: 1, caixa_terminal_id: 1, forma_pagamento: 'DINHEIRO', valor_recebido: 1000,
    itens: [{ produto_id: product.id, quantidade: 1, preco_unitario: product.preco }], ...extra,
  };
}

// One request on a store of the offline layer's database, run in the page:
// `op` is the name of the store's method, `args` its arguments.
function idb(storeName, mode, op, ...args) {
  return inPage(([s, m, o, a]) => new Promise((resolve, reject) => {
    const open = indexedDB.open('mervana_offline_v1');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const tx = open.result.transaction(s, m);
      const request = tx.objectStore(s)[o](...a);
      tx.oncomplete = () => { open.result.close(); resolve(request.result); };
      tx.onerror = () => reject(tx.error);
    };
  }), [storeName, mode, op, args]);
}

// Empties the queue while offline, so that no sync pass puts a record back.
async function clearQueue() {
  await goOffline();
  await idb('sync_queue', 'readwrite', 'clear');
  await browser.context.setOffline(false);
  await page.waitForFunction(() => navigator.onLine, null, POLL);
  await inPage(() => MVOffline.updateBadge());
}

const postSale = (body) => postSaleFrom(page, body);

// The headers of the sales the page posts from now on, until stop() is called.
function salePosts() {
  const headers = [];
  const onRequest = (r) => {
    if (r.method() === 'POST' && new URL(r.url()).pathname === '/vendas') headers.push(r.headers());
  };
  page.on('request', onRequest);
  return { headers, stop: () => page.off('request', onRequest) };
}

// The local copy of the point of sale's list, once the copies pending are
// stored (they are stored in the background after the answer is drawn).
async function cachedStock() {
  await inPage(() => MVOffline.copiesStored());
  const origin = await inPage(() => location.origin);
  const record = await idb('api_cache', 'readonly', 'get', `${origin}/app/::/produtos?unidade_id=1`);
  return record.data.find((p) => p.id === product.id).estoque_nuvem;
}

describe('reads', () => {
  test('offline, a read stored before is answered locally and one never stored is refused', async () => {
    const online = await inPage(() => api('/produtos?unidade_id=1'));
    await goOffline();
    assert.equal(await badge(), 'Offline');
    assert.deepEqual(await inPage(() => api('/produtos?unidade_id=1')), online);
    assert.equal(await failureOf('/clientes?nunca=1'), NOT_STORED);
  });

  test('an answer with an error status is passed on, never replaced by the local copy', async () => {
    await inPage(() => api('/me'));
    const failure = await inPage(async () => {
      const saved = token;
      token = 'invalido';
      try { return await api('/me').then(() => null, (e) => [e.message, e.status]); } finally { token = saved; }
    });
    assert.equal(failure[1], 401);
    assert.match(failure[0], /.+/);
  });

  test('a read its caller cancels fails as cancelled, never answered from the local copy', async () => {
    const path = '/produtos?unidade_id=1';
    await inPage((p) => api(p).then(() => MVOffline.copiesStored()), path);
    const held = [];
    await page.route(`**${path}`, (route) => { held.push(route); });
    try {
      const outcome = inPage((p) => {
        const reading = new AbortController();
        window.mvTesteCancela = () => reading.abort();
        return api(p, { signal: reading.signal }).then(() => 'answered', (e) => `${e.name}: ${e.message}`);
      }, path);
      await until(async () => held.length === 1);
      await inPage(() => window.mvTesteCancela());
      assert.equal(await outcome, 'AbortError: A leitura foi cancelada.');
    } finally {
      await page.unroute(`**${path}`);
      await Promise.all(held.map((route) => route.abort().catch(() => {})));
    }
  });

  test('the local copy of a read is the answer as it came', async () => {
    const path = '/produtos?unidade_id=1';
    const answer = await inPage((p) => api(p), path);
    await inPage(() => MVOffline.copiesStored());
    const origin = await inPage(() => location.origin);
    const record = await idb('api_cache', 'readonly', 'get', `${origin}/app/::${path}`);
    assert.deepEqual(record.data, answer);
    assert.equal(record.key, `${origin}/app/::${path}`);
    assert.equal(typeof record.updated_at, 'number');
  });

  test('offline, anything but a sale is refused and not queued', async () => {
    await goOffline();
    assert.equal(await failureOf('/clientes/1', { method: 'PUT', body: '{}' }), NEEDS_SERVER);
    assert.equal(await failureOf('/vendas/1/cancelar', { method: 'POST', body: '{}' }), NEEDS_SERVER);
    assert.deepEqual(await pending(), []);
  });
});

describe('sales made offline', () => {
  test('are queued keeping their own operation id, lower the local stock, show on the badge, and arrive once on reconnect', async () => {
    await inPage(() => api('/produtos?unidade_id=1'));
    const stockBefore = await cachedStock();
    const salesBefore = await saleCount();
    const events = [];
    await page.exposeFunction('mvTestEvent', (online) => events.push(online)).catch(() => {});
    await inPage(() => window.addEventListener('mv-offline-status', (e) => window.mvTestEvent(e.detail.online)));

    await goOffline();
    const answer = await postSale(sale({
      client_operation_id: 'antigo',
      itens: [
        { produto_id: product.id, quantidade: 1, preco_unitario: product.preco },
        { produto_id: product.id, quantidade: 2, preco_unitario: product.preco },
      ],
    }));
    assert.equal(answer.offline, true);
    assert.equal(answer.queued, true);
    const queue = await pending();
    assert.equal(queue.length, 1);
    assert.equal(queue[0].id, answer.local_id);
    // The point of sale's own id, so a sale whose answer was lost online is
    // not counted twice when the queue sends it.
    assert.equal(queue[0].body.client_operation_id, 'antigo');
    assert.equal(queue[0].status, 'PENDENTE');
    assert.equal(queue[0].url, '/vendas');
    assert.equal(queue[0].method, 'POST');
    assert.equal(queue[0].headers['Content-Type'], 'application/json');
    assert.equal(queue[0].headers.Authorization, undefined, 'no token kept with a queued sale');
    // Two lines of one product, 1 and 2: the local stock goes down by 3.
    assert.equal(await cachedStock(), stockBefore - 3);
    assert.equal(await badge(), 'Offline • 1 pendente(s)');

    const replay = salePosts();
    try {
      await browser.context.setOffline(false);
      await until(async () => (await pending()).length === 0);
    } finally {
      replay.stop();
    }
    await badgeBecomes('Online');
    assert.equal(await saleCount(), salesBefore + 1);
    assert.deepEqual(events, [false, true]);
    // Sent from the queue, the sale says it is a late one.
    assert.equal(replay.headers.length, 1);
    assert.equal(replay.headers[0]['x-mervana-replay'], '1');

    // A later pass has nothing to send again.
    await inPage(() => MVOffline.sync());
    assert.equal(await saleCount(), salesBefore + 1);
  });

  test('keep the time they were made: the body\'s feita_em, else the moment they are queued', async () => {
    const madeAt = '2026-12-16T00:31:05.123Z';
    await goOffline();
    try {
      const before = new Date().toISOString();
      const cases = [
        { given: { feita_em: madeAt }, kept: (t) => t === madeAt },
        { given: {}, kept: (t) => ISO_UTC.test(t) && t >= before && t <= new Date().toISOString() },
        { given: { feita_em: null }, kept: (t) => ISO_UTC.test(t) && t >= before && t <= new Date().toISOString() },
      ];
      for (const { given, kept } of cases) {
        const { local_id: id } = await postSale(sale(given));
        const record = (await pending()).find((r) => r.id === id);
        assert.ok(kept(record.body.feita_em), `${JSON.stringify(given)} queued as ${record.body.feita_em}`);
        assert.equal(record.body.client_operation_id, id, 'a sale without an operation id gets the queue\'s');
      }
    } finally {
      await clearQueue();
    }
  });

  test('sent online, a sale is not marked as sent from a queue', async () => {
    const posts = salePosts();
    try {
      await postSale(sale());
    } finally {
      posts.stop();
    }
    assert.equal(posts.headers.length, 1);
    assert.equal(posts.headers[0]['x-mervana-replay'], undefined);
  });

  test('a sale the service refuses stays as "ERRO" with its message and is sent again at the next pass', async () => {
    await goOffline();
    await postSale(sale({ itens: [] }));
    const sent = [];
    const onRequest = (r) => { if (r.method() === 'POST' && r.url().endsWith('/vendas')) sent.push(r.url()); };
    page.on('request', onRequest);
    try {
      await browser.context.setOffline(false);
      await badgeBecomes('Sincronização com erro • 1');
      let [rec] = await pending();
      assert.equal(rec.status, 'ERRO');
      assert.equal(rec.erro, 'A venda precisa de pelo menos um item.');
      await inPage(() => MVOffline.sync());
      [rec] = await pending();
      assert.equal(rec.status, 'ERRO');
      assert.equal(sent.length, 2);

      await goOffline();
      assert.equal(await badge(), 'Offline • 1 erro(s)');
    } finally {
      page.off('request', onRequest);
      await clearQueue();
    }
  });

  test('queued while the browser reports online, since the server itself was down, a sale is sent by itself once the server is back', async () => {
    const salesBefore = await saleCount();
    await service.stop();
    let answer;
    try {
      answer = await postSale(sale());
    } finally {
      await service.restart();
    }
    try {
      assert.equal(answer.queued, true);
      assert.equal((await pending()).length, 1);
      assert.equal(await inPage(() => navigator.onLine), true);
      // No 'online' event comes and the page is not reloaded: the layer tries
      // again by itself, a while later.
      await until(async () => (await pending()).length === 0, 30000);
      assert.equal(await saleCount(), salesBefore + 1);
      await badgeBecomes('Online');
    } finally {
      await clearQueue();
    }
  });

  test('a refusal for authorisation blocks the pass; the later sales wait untouched until a valid token', async () => {
    const salesBefore = await saleCount();
    await goOffline();
    const first = await postSale(sale());
    // The queue goes oldest first: the second sale is made a millisecond later at least.
    const { created_at: firstAt } = (await pending()).find((r) => r.id === first.local_id);
    await page.waitForFunction((t) => Date.now() > t, firstAt, POLL);
    await postSale(sale());
    const good = await inPage(() => localStorage.getItem('mv_token'));
    await inPage(() => localStorage.setItem('mv_token', 'invalido'));

    await browser.context.setOffline(false);
    await until(async () => (await pending()).some((r) => r.status === 'BLOQUEADA'));
    const queue = (await pending()).sort((a, b) => a.created_at - b.created_at);
    assert.equal(queue[0].status, 'BLOQUEADA');
    assert.match(queue[0].erro, /.+/);
    assert.equal(queue[1].status, 'PENDENTE');
    assert.equal(queue[1].erro, undefined);
    await badgeBecomes('Sincronizando • 2 pendente(s)');
    assert.equal(await saleCount(), salesBefore);

    await inPage((t) => localStorage.setItem('mv_token', t), good);
    await inPage(() => MVOffline.sync());
    assert.deepEqual(await pending(), []);
    assert.equal(await saleCount(), salesBefore + 2);
    assert.equal(await badge(), 'Online');
  });
});
