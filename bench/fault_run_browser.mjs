// A cashier in Chromium for the fault run (bench/fault_run.py starts it): the
// web client through the real agent, signed in through the landing page,
// selling through the page's own api() and offline layer, as the point of
// sale does. The driver takes the browser offline and back online
// (Playwright's setOffline), so sales go into the browser's IndexedDB queue;
// the agent may also vanish under it, when the driver kills it.
//
// Its configuration comes as JSON in MERVANA_FAULT_BROWSER; it reads
// commands from stdin, one JSON object a line ({"cmd": "offline" | "online" | "touch" |
// "pending" | "stop" | "quit"}), and writes events to stdout, one JSON
// object a line: ready, each sale with how it was answered, the browser
// queue's length when asked, stopped.
import readline from 'node:readline';
import { launchBrowser } from '../tests/browser/lib/browser.js';
import { freshPage, signIn } from '../tests/browser/lib/client.js';
import { AGENT_URL } from '../tests/browser/lib/system.js';

const config = JSON.parse(process.env.MERVANA_FAULT_BROWSER);

function emit(event) {
  process.stdout.write(`${JSON.stringify(event)}\n`);
}

// A small seeded generator (mulberry32), so a seed gives the same sales.
function seeded(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = seeded(config.seed);
const pick = (list) => list[Math.floor(random() * list.length)];
const lineTotal = (thousandths, cents) => Math.floor((thousandths * cents + 500) / 1000);

function newSale() {
  const chosen = new Set();
  const count = pick([1, 1, 2, 2, 3]);
  while (chosen.size < Math.min(count, config.pool.length)) chosen.add(pick(config.pool));
  const items = [...chosen].map(([product, price]) => [product, pick([1000, 1000, 1000, 2000, 3000, 500]), price]);
  const total = items.reduce((sum, [, q, p]) => sum + lineTotal(q, p), 0);
  const received = random() < 0.3 ? total : Math.ceil(total / 500) * 500;
  return { op: crypto.randomUUID(), items, total, received, made_at: new Date().toISOString() };
}

function saleBody(sale) {
  return {
    unidade_id: config.unit, deposito_id: config.deposit, caixa_terminal_id: config.terminal,
    cliente_id: null, vendedor_id: null, forma_pagamento: 'DINHEIRO', valor_recebido: sale.received / 100,
    itens: sale.items.map(([p, q, c]) => ({ produto_id: p, quantidade: q / 1000, preco: c / 100 })),
    client_operation_id: sale.op, feita_em: sale.made_at,
  };
}

const browser = await launchBrowser();
let page;
let stopping = false;
let selling = null;

async function pending() {
  return page.evaluate(() => MVOffline.pending().then((records) => records.length));
}

// One sale, tried again with the same body (the same operation id) when it
// fails, as the point of sale's "Finalizar venda" pressed again does.
async function sell() {
  const sale = newSale();
  const body = saleBody(sale);
  sale.attempts = 0;
  sale.errors = [];
  for (let attempt = 0; attempt < config.tries; attempt++) {
    sale.attempts += 1;
    const answer = await page.evaluate(async (b) => {
      try {
        return { ok: true, data: await api('/vendas', { method: 'POST', body: JSON.stringify(b) }) };
      } catch (e) {
        return { ok: false, error: String((e && e.message) || e), status: e && e.status };
      }
    }, body);
    if (answer.ok) {
      const d = answer.data || {};
      if (d.queued === true) {
        // The agent's queue names its sales with 32 hex digits, the browser's
        // with a UUID.
        sale.outcome = String(d.local_id).includes('-') ? 'queued-browser' : 'queued';
      } else {
        sale.outcome = 'recorded';
        sale.answer = { op: d.client_operation_id, total: d.total };
      }
      emit({ event: 'sale', sale });
      return;
    }
    sale.errors.push(`${answer.status || ''} ${answer.error}`.trim());
    await new Promise((r) => setTimeout(r, Math.min(500 * 2 ** attempt, 4000)));
  }
  sale.outcome = 'not-told';
  emit({ event: 'sale', sale });
}

async function sellUntilStopped() {
  while (!stopping) {
    await sell();
    const [low, high] = config.think;
    await new Promise((r) => setTimeout(r, (low + random() * (high - low)) * 1000));
  }
}

try {
  page = await freshPage(browser, `${AGENT_URL}/app/`);
  await signIn(page, config.login, config.password);
  // The point of sale's reads: through the agent, so it may queue this
  // session's sales, and into the browser's own copies.
  await page.evaluate(async (u) => {
    await api(`/produtos?unidade_id=${u}`);
    await MVOffline.copiesStored();
  }, config.unit);
  emit({ event: 'ready' });
  selling = sellUntilStopped();
} catch (e) {
  emit({ event: 'error', message: String(e && e.stack || e) });
  await browser.close();
  process.exit(1);
}

const lines = readline.createInterface({ input: process.stdin });
for await (const line of lines) {
  const { cmd } = JSON.parse(line);
  try {
    if (cmd === 'offline') await browser.context.setOffline(true);
    else if (cmd === 'online') await browser.context.setOffline(false);
    else if (cmd === 'pending') emit({ event: 'pending', count: await pending() });
    else if (cmd === 'touch') {
      // A read of the open screen; it also tells an agent that started
      // again which session this page holds.
      await page.evaluate((u) => api(`/caixas-terminais?unidade_id=${u}`).catch(() => null), config.unit);
      emit({ event: 'touched' });
    }
    else if (cmd === 'stop') {
      stopping = true;
      await selling;
      emit({ event: 'stopped' });
    } else if (cmd === 'quit') break;
    if (cmd === 'offline' || cmd === 'online') emit({ event: cmd });
  } catch (e) {
    emit({ event: 'error', message: `${cmd}: ${String(e && e.stack || e)}` });
  }
}
await browser.close();
process.exit(0);
