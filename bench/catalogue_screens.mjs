// Times the catalogue's screens on the generated shop (bench/generate_shop.py:
// 10,000 products, 200,000 sales and their stock movements) in Chromium,
// through the real agent in front of the real service; run by
// bench/catalogue_screens.sh, which prints the Markdown tables it writes.
//
// Each case is timed inside the page, from the call until its table is in
// the page and the next frame has been painted (a timer set in a
// requestAnimationFrame callback runs after that frame). After the runs, one
// opening of each screen is taken apart: the service's answer on its own, the
// agent's part, the JSON parse, putting the drawn HTML into the page, and
// laying it out.
import os from 'node:os';
import path from 'node:path';
import { launchBrowser } from '../tests/browser/lib/browser.js';
import { signIn, tokenFor } from '../tests/browser/lib/client.js';
import { ADMIN_PASSWORD, AGENT_URL, startAgent } from '../tests/browser/lib/system.js';
import { percentile, printTable, caseMeasurer, printLoad } from './report.mjs';
import { serviceOnShop } from './shop.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 15);
// The generated shop is kept here and copied for every run of this script, so
// only the first run pays the generator's 20 s or so.
const SHOP_DIR = process.env.BENCH_SHOP_DIR || path.join(os.tmpdir(), 'mervana-bench-shop');
// The shop is made on a demo company whose administrator signs in with the
// browser tests' password; a shop made otherwise would not let us in.
const SHOP_MARK = 'made-for-catalogue-bench';
const SHOP_STEPS = (dir) => [['generate_shop.py', dir]];

// Opens a screen as the menu does, from an empty content area, and waits
// until its table is drawn and painted. Answers the time and the rows drawn.
// With `whole`, waits until the movement list holds every row its count
// line gives (it draws the first rows, then the others once those are painted).
function openScreen(page, key, title, whole = false) {
  return page.evaluate(async ([k, t, w]) => {
    const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    conteudo.innerHTML = '';
    await painted();
    const t0 = performance.now();
    await abrir(k, t);
    // A screen may draw after its promise settles: wait for the table.
    const deadline = t0 + 30000;
    const ready = () => {
      if (!document.querySelector('#conteudo .neg-table tbody')) return false;
      if (!w) return true;
      const count = document.querySelector('#meResultado .mv-me-count');
      return document.querySelectorAll('#meResultado tbody tr').length === parseInt(count.textContent, 10);
    };
    while (!ready() && performance.now() < deadline) await new Promise((resolve) => requestAnimationFrame(resolve));
    await painted();
    // The products screen draws only the rows in view: it counts what it holds.
    const rows = k === 'produtos' ? _v28Produtos.length : document.querySelectorAll('#conteudo .neg-table tbody tr').length;
    return [performance.now() - t0, rows];
  }, [key, title, whole]);
}

// Changes the products screen's category select to the given value and waits
// until a new table is drawn and painted.
function changeCategory(page, value) {
  return page.evaluate(async (v) => {
    const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const select = Array.from(document.querySelectorAll('#conteudo .toolbar select'))
      .find((s) => Array.from(s.options).some((o) => o.textContent === 'Todas'));
    const before = document.querySelector('#conteudo .neg-table');
    const t0 = performance.now();
    select.value = v;
    select.dispatchEvent(new Event('change', { bubbles: true }));
    const deadline = t0 + 30000;
    for (;;) {
      const table = document.querySelector('#conteudo .neg-table');
      if ((table && table !== before) || performance.now() > deadline) break;
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    await painted();
    return [performance.now() - t0, _v28Produtos.length];
  }, value);
}

// Where one opening's time goes. The list's request is timed by the browser
// (resource timing, agent and service together) and again straight from the
// service; its answer is parsed once more on its own; the screen's finished
// HTML is put into the page again and laid out.
async function takeApart(page, key, title, listPath) {
  return page.evaluate(async ([k, t, p]) => {
    const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    conteudo.innerHTML = '';
    await painted();
    performance.clearResourceTimings();
    const t0 = performance.now();
    await abrir(k, t);
    // The movement list is taken apart whole: its first rows and the others.
    const ready = () => {
      if (!document.querySelector('#conteudo .neg-table tbody')) return false;
      const count = k === 'estoque' && document.querySelector('#meResultado .mv-me-count');
      return !count || document.querySelectorAll('#meResultado tbody tr').length === parseInt(count.textContent, 10);
    };
    while (!ready()) await new Promise((r) => requestAnimationFrame(r));
    await painted();
    const total = performance.now() - t0;
    const list = performance.getEntriesByType('resource').find((e) => new URL(e.name).pathname === p.split('?')[0]);

    const answer = await fetch(list.name, { headers: { Authorization: `Bearer ${token}` } });
    const text = await answer.text();
    let s = performance.now();
    JSON.parse(text);
    const parse = performance.now() - s;

    const html = conteudo.innerHTML;
    conteudo.innerHTML = '';
    await painted();
    s = performance.now();
    conteudo.innerHTML = html;
    const dom = performance.now() - s;
    s = performance.now();
    void conteudo.offsetHeight;
    const layout = performance.now() - s;
    return { total, request: list.responseEnd - list.startTime, bytes: new Blob([text]).size, parse, dom, layout,
      rows: document.querySelectorAll('#conteudo .neg-table tbody tr').length,
      held: k === 'produtos' ? _v28Produtos.length : null };
  }, [key, title, listPath]);
}

const loadBefore = os.loadavg();
const service = await serviceOnShop({ dir: SHOP_DIR, mark: SHOP_MARK, steps: SHOP_STEPS });
const agent = await startAgent({ upstream: service.url });
const browser = await launchBrowser();
const rows = [];
const parts = [];
try {
  const page = await browser.newPage();
  await page.goto(`${AGENT_URL}/app/`);
  await signIn(page, 'admin', ADMIN_PASSWORD);
  const hasProducts = await page.evaluate(() => typeof produtos === 'function');

  const measure = caseMeasurer(rows, RUNS);

  if (hasProducts) {
    await measure('"Produtos e Estoque" opened with {rows} products, the rows in view drawn', '250 ms',
      () => openScreen(page, 'produtos', 'Produtos / Estoque'));
    // The category with most products, and back to all of them.
    const category = await page.evaluate(() => {
      const counts = {};
      _v28Produtos.forEach((p) => { if (p.categoria) counts[p.categoria] = (counts[p.categoria] || 0) + 1; });
      return Object.keys(counts).sort((a, b) => counts[b] - counts[a])[0];
    });
    await measure(`Category filter set to "${category}" ({rows} products), list redrawn`, '100 ms', async () => {
      await changeCategory(page, '');
      return changeCategory(page, category);
    });
    await measure('Category filter back to "Todas" ({rows} products), list redrawn', '100 ms', async () => {
      await changeCategory(page, category);
      return changeCategory(page, '');
    });
  } else {
    process.stderr.write('the built page has no products screen yet (produtos): its cases are left out\n');
  }
  await measure('"Movimentações de Estoque" opened, the first rows of its first page drawn', '300 ms',
    () => openScreen(page, 'estoque', 'Movimentações de estoque'));
  await measure('"Movimentações de Estoque" opened, the whole first page of {rows} rows laid out', '',
    () => openScreen(page, 'estoque', 'Movimentações de estoque', true));
  await measure('"Tabela de Preços" opened, {rows} rows drawn', '',
    () => openScreen(page, 'tabela', 'Tabela de Preços'));

  const screens = [
    ['"Movimentações de Estoque"', 'estoque', 'Movimentações de estoque',
      '/estoque-v28/movimentos?unidade_id=1&busca=&tipo=TODOS&origem=TODAS&data_ini=&data_fim='],
    ['"Tabela de Preços"', 'tabela', 'Tabela de Preços', '/tabela-precos?unidade_id=1'],
  ];
  if (hasProducts) {
    screens.unshift(['"Produtos e Estoque"', 'produtos', 'Produtos / Estoque',
      '/produtos-v28?unidade_id=1&busca=&categoria=&mostrar_inativos=false']);
  }
  const direct = await tokenFor(service.url, 'admin', ADMIN_PASSWORD);
  for (const [name, key, title, listPath] of screens) {
    const p = await takeApart(page, key, title, listPath);
    const times = [];
    for (let i = 0; i < 5; i++) {
      const t0 = performance.now();
      const res = await fetch(service.url + listPath, { headers: { Authorization: `Bearer ${direct}` } });
      await res.arrayBuffer();
      times.push(performance.now() - t0);
    }
    parts.push({ name, ...p, direct: percentile(times, 50) });
  }
} finally {
  await browser.close();
  await agent.dispose();
  await service.dispose();
}

printTable('Catalogue screens on the generated shop, through the agent', RUNS, rows);
// Other work on the machine moves these figures a lot: say how busy it was.
printLoad(loadBefore);
const ms = (v) => `${v.toFixed(1)} ms`;
console.log('\nOne opening taken apart: the list request through the agent (browser\'s resource timing) and straight ' +
  'from the service (p50 of 5), its JSON parsed again alone, the finished HTML put into the page again, and laid ' +
  'out; what is left of the opening is building the HTML, the other reads and painting.\n');
console.log('| Screen | opening | list request | of it the service | answer | JSON parse | HTML into page | layout | rest |');
console.log('|---|---:|---:|---:|---:|---:|---:|---:|---:|');
for (const p of parts) {
  const rest = p.total - p.request - p.parse - p.dom - p.layout;
  const rowsText = p.held === null ? `${p.rows} rows` : `${p.held} products, ${p.rows} rows drawn`;
  console.log(`| ${p.name} (${rowsText}) | ${ms(p.total)} | ${ms(p.request)} | ${ms(p.direct)} | ` +
    `${(p.bytes / 1048576).toFixed(1)} MiB | ${ms(p.parse)} | ${ms(p.dom)} | ${ms(p.layout)} | ${ms(rest)} |`);
}
