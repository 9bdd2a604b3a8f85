// The desktop agent at a real shop's size: the generated shop (3 stores,
// 10,000 products) behind the real agent, with the cache a session builds
// by reading its lists.
//   1. Online, a changed product list (a sale before each read) through the
//      agent against the same read straight from the service; then a small
//      read made again and again through the agent by a thread of its own,
//      first alone, then while cache.json is rewritten again and again.
//   2. Offline (service stopped), sales queued one after another until
//      1,000 are queued, then BENCH_SALES more timed with >= 1,000 queued.
//   3. The service back: how long until the 1,000+ queued sales are sent.
// Figures are printed as Markdown.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Worker } from 'node:worker_threads';
import { tokenFor } from '../tests/browser/lib/client.js';
import { ADMIN_PASSWORD, AGENT_URL, startAgent } from '../tests/browser/lib/system.js';
import { percentile } from './report.mjs';
import { serviceOnShop } from './shop.mjs';

const SHOP_DIR = process.env.BENCH_SHOP_DIR || path.join(os.tmpdir(), 'mervana-bench-shop');
const SHOP_MARK = 'made-for-catalogue-bench';
const SHOP_STEPS = (dir) => [['generate_shop.py', dir]];
const LIST_RUNS = Number(process.env.BENCH_RUNS || 20);
const QUEUED = Number(process.env.BENCH_QUEUED || 1000);
const TIMED_SALES = Number(process.env.BENCH_SALES || 300);
const UNIT = 1;
const LIST = `/produtos?unidade_id=${UNIT}`;
const SMALL_READ = '/unidades';

const ms = (v) => `${v.toFixed(1)} ms`;
const over10 = (times) => times.filter((t) => t > 10).length;
const mib = (bytes) => `${(bytes / 1048576).toFixed(1)} MiB`;

async function timed(url, init) {
  const t0 = performance.now();
  const res = await fetch(url, init);
  const text = await res.text();
  const took = performance.now() - t0;
  if (!res.ok) throw new Error(`${init?.method || 'GET'} ${url}: ${res.status} ${text.slice(0, 300)}`);
  return { took, text, res };
}

async function until(check, what, timeoutMs) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

function fileSize(file) {
  try { return fs.statSync(file).size; } catch { return 0; }
}

const service = await serviceOnShop({ dir: SHOP_DIR, mark: SHOP_MARK, steps: SHOP_STEPS });
const agent = await startAgent({ upstream: service.url });
try {
  const token = await tokenFor(AGENT_URL, 'admin', ADMIN_PASSWORD);
  const auth = { Authorization: `Bearer ${token}` };
  const json = { ...auth, 'Content-Type': 'application/json' };
  // The till the sales are rung up at.
  const till = await (await fetch(`${service.url}/caixa/resumo?unidade_id=${UNIT}&caixa_terminal_id=1`, { headers: auth })).json();
  if (till.status !== 'ABERTO') {
    await timed(`${service.url}/caixa/abrir`, { method: 'POST', headers: json,
      body: JSON.stringify({ unidade_id: UNIT, caixa_terminal_id: 1, valor_abertura: 0 }) });
  }
  // A session that has read its lists: /me starts the agent's warming, then
  // every unit's product lists as the screens read them.
  await timed(`${AGENT_URL}/me`, { headers: auth });
  const units = JSON.parse((await timed(`${AGENT_URL}/unidades`, { headers: auth })).text);
  for (const unit of units) {
    await timed(`${AGENT_URL}/produtos?unidade_id=${unit.id}`, { headers: auth });
    await timed(`${AGENT_URL}/produtos-v28?unidade_id=${unit.id}`, { headers: auth });
  }
  const cacheFile = path.join(agent.dataDir, 'cache.json');
  let last = -1;
  await until(() => {
    const size = fileSize(cacheFile);
    const steady = size > 0 && size === last;
    last = size;
    return steady;
  }, 'cache.json to settle', 60000);
  const products = JSON.parse((await timed(`${service.url}${LIST}`, { headers: auth })).text)
    .filter((p) => p.ativo !== false && Number(p.estoque_nuvem) > 50).map((p) => p.id);
  if (products.length < 10) throw new Error('too few products in stock in the generated shop');
  let n = 0;
  const saleBody = (op) => JSON.stringify({
    client_operation_id: op, unidade_id: UNIT, deposito_id: 1, caixa_terminal_id: 1, cliente_id: null,
    vendedor_id: null, forma_pagamento: 'DINHEIRO', valor_recebido: 1000,
    itens: [{ produto_id: products[n++ % products.length], quantidade: 1 }],
  });
  const sell = (base, op) => timed(`${base}/vendas`, { method: 'POST', headers: json, body: saleBody(op) });

  // --- 1. online: a changed list through the agent and straight ----------
  const viaService = [];
  const viaAgent = [];
  for (let i = 0; i < LIST_RUNS; i++) {
    await sell(service.url, `bench-online-s-${Date.now()}-${i}`);
    viaService.push((await timed(`${service.url}${LIST}`, { headers: auth })).took);
    await sell(service.url, `bench-online-a-${Date.now()}-${i}`);
    viaAgent.push((await timed(`${AGENT_URL}${LIST}`, { headers: auth })).took);
  }

  // --- small reads: alone, then while cache.json is rewritten -------------
  // The rewrites come from a small read whose answer changes after every
  // sale (the unit's last sale): each change marks the whole 30 MB file
  // stale, with no big answer crossing the agent to blur the figures.
  const reader = new Worker(new URL('./agent_at_size_reader.mjs', import.meta.url),
    { workerData: { url: `${AGENT_URL}${SMALL_READ}`, token } });
  const readerTimes = (phase) => new Promise((resolve) => {
    reader.once('message', resolve);
    reader.postMessage(phase);
  });
  await new Promise((r) => setTimeout(r, 3000));  // the last list's rewrite
  await readerTimes('start');
  await new Promise((r) => setTimeout(r, 10000));
  const quiet = await readerTimes('mark');
  let rewrites = 0;
  let lastWrite = fs.statSync(cacheFile).mtimeMs;
  // A change, then the quiet second the agent waits for before it writes.
  const rewriteUntil = Date.now() + 20000;
  while (Date.now() < rewriteUntil) {
    await sell(service.url, `bench-rewrite-${Date.now()}`);
    await timed(`${AGENT_URL}/vendas?unidade_id=${UNIT}&limite=1`, { headers: auth });
    await new Promise((r) => setTimeout(r, 1500));
    const written = fs.statSync(cacheFile).mtimeMs;
    if (written !== lastWrite) { rewrites++; lastWrite = written; }
  }
  await new Promise((r) => setTimeout(r, 3000));  // the last rewrite under the readers' eyes
  const busy = await readerTimes('stop');
  await reader.terminate();
  const listBytes = (await timed(`${service.url}${LIST}`, { headers: auth })).text.length;

  // --- 2. offline: queued sales ------------------------------------------
  await service.stop();
  const statusOf = async () => JSON.parse((await timed(`${AGENT_URL}/desktop/status`)).text);
  const filling = [];
  const queuedTimes = [];
  for (let i = 0; i < QUEUED + TIMED_SALES; i++) {
    const { took, text } = await sell(AGENT_URL, `bench-offline-${Date.now()}-${i}`);
    if (!JSON.parse(text).queued) throw new Error(`sale not queued: ${text}`);
    (i < QUEUED ? filling : queuedTimes).push(took);
  }
  const queueBytes = fileSize(path.join(agent.dataDir, 'queue.json'));
  const cacheBytes = fileSize(cacheFile);
  const queuedCount = (await statusOf()).pendentes;

  // --- 3. the service back: the queue drains -------------------------------
  const back = performance.now();
  await service.restart();
  const restarted = performance.now();
  await until(async () => {
    return (await statusOf()).pendentes === 0;
  }, 'the queue to drain', 30 * 60000);
  const drained = performance.now();

  const rows = [
    ['Product list (unit 1) straight from the service, after a sale', ms(percentile(viaService, 50)), ms(percentile(viaService, 95)), mib(listBytes)],
    ['The same through the agent, after a sale', ms(percentile(viaAgent, 50)), ms(percentile(viaAgent, 95)), ''],
    [`Small read (${SMALL_READ}) through the agent, nothing written`, ms(percentile(quiet, 50)), `p99 ${ms(percentile(quiet, 99))}, max ${ms(Math.max(...quiet))}`, `${quiet.length} reads, ${over10(quiet)} over 10 ms`],
    [`The same while cache.json is rewritten (${rewrites} rewrites seen in 20 s)`, ms(percentile(busy, 50)), `p99 ${ms(percentile(busy, 99))}, max ${ms(Math.max(...busy))}`, `${busy.length} reads, ${over10(busy)} over 10 ms`],
    [`Offline sale, queue 0 to ${QUEUED}`, ms(percentile(filling, 50)), `p99 ${ms(percentile(filling, 99))}, max ${ms(Math.max(...filling))}`, ''],
    [`Offline sale with ${QUEUED}+ queued`, ms(percentile(queuedTimes, 50)), `p99 ${ms(percentile(queuedTimes, 99))}, max ${ms(Math.max(...queuedTimes))}`, `${TIMED_SALES} sales`],
  ];
  console.log(`\nThe agent at the generated shop's size (${new Date().toISOString().slice(0, 10)}, ${os.cpus().length} cores, load ${os.loadavg()[0].toFixed(1)}):\n`);
  console.log('| Case | p50 | p95 / p99 / max | size, count |');
  console.log('|---|---:|---:|---:|');
  for (const r of rows) console.log(`| ${r.join(' | ')} |`);
  console.log(`\ncache.json ${mib(cacheBytes)}; queue.json ${mib(queueBytes)} with ${queuedCount} sales queued.`);
  console.log(`Service back (restart took ${((restarted - back) / 1000).toFixed(1)} s): ${queuedCount} queued sales sent ` +
    `${((drained - restarted) / 1000).toFixed(1)} s after it answered.`);
} finally {
  await agent.dispose();
  await service.dispose();
}
