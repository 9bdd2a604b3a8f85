// Times the sales centre ("Pedidos de Venda") on the generated shop with two
// years of sales in Chromium, through the real agent in front of the real
// service; run by bench/sales_centre_screen.sh, which prints the Markdown
// tables it writes.
//
// Each case is timed inside the page, from the call until the centre's table
// is in the page (its first rows, or every row) and the next frame has been
// painted (a timer set in a requestAnimationFrame callback runs after that
// frame). Then the centre's request is timed straight from the service.
import os from 'node:os';
import path from 'node:path';
import { launchBrowser } from '../tests/browser/lib/browser.js';
import { signIn, tokenFor } from '../tests/browser/lib/client.js';
import { ADMIN_PASSWORD, AGENT_URL, startAgent } from '../tests/browser/lib/system.js';
import { printRequests, printTable, timeRequests, caseMeasurer, printLoad } from './report.mjs';
import { serviceOnShop } from './shop.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 15);
// The shop is kept here and copied for every run of this script, so only the
// first run pays the generator's half a minute or so.
const SHOP_DIR = process.env.BENCH_SHOP_DIR || path.join(os.tmpdir(), 'mervana-bench-sales-centre-shop');
const SHOP_MARK = 'made-for-sales-centre-bench';
// Two years of sales orders and sales of Loja Centro on top of the shop.
const SHOP_STEPS = (dir) => [['generate_shop.py', dir], ['generate_sales_history.py', path.join(dir, 'mervana.db')]];

// Runs `start` in the page and waits until the centre's table holds its rows
// (the first page, or with `whole` every row) and a frame has been painted.
// Answers the time and the rows in the table then.
function timed(page, start, args, whole) {
  return page.evaluate(async ([s, a, w]) => {
    const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const t0 = performance.now();
    const running = window[s](...a);
    const deadline = t0 + 30000;
    const table = () => document.getElementById('pvCentralTabela');
    const ready = () => table() && table().tBodies[0].rows.length > 0 && (!w || table().hasAttribute('data-inteira'));
    while (!ready() && performance.now() < deadline) await new Promise((resolve) => requestAnimationFrame(resolve));
    await painted();
    await running;
    return [performance.now() - t0, table() ? table().tBodies[0].rows.length : 0];
  }, [start, args, whole]);
}

function emptied(page) {
  return page.evaluate(async () => {
    conteudo.innerHTML = '';
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  });
}

const loadBefore = os.loadavg();
const service = await serviceOnShop({ dir: SHOP_DIR, mark: SHOP_MARK, steps: SHOP_STEPS });
const agent = await startAgent({ upstream: service.url });
const browser = await launchBrowser();
const rows = [];
let direct = [];
let kinds = '';
try {
  const page = await browser.newPage();
  await page.goto(`${AGENT_URL}/app/`);
  await signIn(page, 'admin', ADMIN_PASSWORD);

  const measure = caseMeasurer(rows, RUNS);

  await measure('The sales centre of Loja Centro opened from the menu, its first {rows} rows drawn', '300 ms', async () => {
    await emptied(page);
    return timed(page, 'abrir', ['pedidos', 'Pedidos de Venda'], false);
  });
  await measure('The same, until the whole list of {rows} rows is laid out', '', async () => {
    await emptied(page);
    return timed(page, 'abrir', ['pedidos', 'Pedidos de Venda'], true);
  });
  await measure('A search by a client\'s name ("Restaurante"), {rows} rows drawn', '300 ms', async () => {
    await page.evaluate(async () => {
      $id('pvCentralBusca').value = 'Restaurante';
      $id('pvCentralLista').innerHTML = '';
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    });
    return timed(page, 'pvCentralLoad', [], false);
  });
  kinds = await page.evaluate(() => {
    const count = {};
    for (const r of _pvCentralRows) count[r.tipo] = (count[r.tipo] || 0) + 1;
    return Object.entries(count).map(([k, n]) => `${n} ${k}`).join(', ');
  });

  // The same request straight from the service (p50 of RUNS), and its size.
  const token = await tokenFor(service.url, 'admin', ADMIN_PASSWORD);
  direct = await timeRequests(service.url, token, [
    ['The centre of Loja Centro, no search', '/central-vendas?unidade_id=1&busca='],
    ['The centre of Loja Centro, a client\'s name', '/central-vendas?unidade_id=1&busca=Restaurante'],
  ], RUNS);
} finally {
  await browser.close();
  await agent.dispose();
  await service.dispose();
}

printTable('The sales centre on the generated shop with two years of orders and sales, through the agent', RUNS, rows);
console.log(`\nThe last search's rows by kind: ${kinds || 'none'}.`);
printLoad(loadBefore);
printRequests(RUNS, direct, { entriesLabel: 'rows' });
