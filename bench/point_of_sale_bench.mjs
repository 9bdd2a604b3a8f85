// Times the point of sale with a real-sized catalogue (10,000 products by
// default) in Chromium through the agent; run by bench/web_client_bench.sh.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { launchBrowser } from '../tests/browser/lib/browser.js';
import { signIn } from '../tests/browser/lib/client.js';
import { ADMIN_PASSWORD, AGENT_URL, REPO_ROOT, startAgent, startService } from '../tests/browser/lib/system.js';
import { printTable } from './report.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 20);
const PRODUCTS = Number(process.env.BENCH_PRODUCTS || 10000);

// Opening the screen from the menu's call until its list is drawn and painted
// (the next frame has been painted once a timer set in it runs).
function openPointOfSale(page) {
  return page.evaluate(async () => {
    const t0 = performance.now();
    await abrir('pdv', 'Frente de Caixa');
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    return performance.now() - t0;
  });
}

// The search field going from one text (already shown) to the next, until
// the list is redrawn and painted.
function keystroke(page, from, to) {
  return page.evaluate(async ([a, b]) => {
    const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const field = document.getElementById('pdvBusca');
    field.value = a;
    field.dispatchEvent(new Event('input'));
    await painted();
    const t0 = performance.now();
    field.value = b;
    field.dispatchEvent(new Event('input'));
    await painted();
    return [performance.now() - t0, _pdvFiltrados.length];
  }, [from, to]);
}

const service = await startService();
await service.stop();
execFileSync('python3', [path.join(REPO_ROOT, 'bench', 'seed_catalogue.py'), path.join(service.dataDir, 'mervana.db'), String(PRODUCTS)]);
await service.restart();
const agent = await startAgent({ upstream: service.url });
const browser = await launchBrowser();
const rows = [];
try {
  const page = await browser.newPage();
  await page.goto(`${AGENT_URL}/app/`);
  await signIn(page, 'admin', ADMIN_PASSWORD);
  await openPointOfSale(page);
  const opening = [];
  for (let i = 0; i < RUNS; i++) opening.push(await openPointOfSale(page));
  rows.push(['Opening the point of sale (5 reads, list of every product)', opening, '1 s']);

  const barcode = await page.evaluate(() => pdvP[pdvP.length - 1].codigo_barras);
  const cases = [
    ['first letter, "a"', '', 'a'],
    ['a word narrowing, "arro" + "z"', 'arro', 'z'],
    ['a whole barcode, last digit', barcode.slice(0, -1), barcode.slice(-1)],
  ];
  for (const [name, before, key] of cases) {
    const times = [];
    let shown = 0;
    for (let i = 0; i < RUNS; i++) [times[i], shown] = await keystroke(page, before, before + key);
    rows.push([`Keystroke: ${name} (${shown} shown)`, times, '50 ms']);
  }
  const clearing = [];
  for (let i = 0; i < RUNS; i++) [clearing[i]] = await keystroke(page, 'a', '');
  rows.push(['Keystroke: clearing the search (every product shown)', clearing, '50 ms']);
} finally {
  await browser.close();
  await agent.dispose();
  await service.dispose();
}

printTable(`Point of sale through the agent, ${PRODUCTS} products`, RUNS, rows);
