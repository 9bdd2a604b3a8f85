// Times the point of sale with a real-sized catalogue (10,000 products by
// default) in Chromium through the agent; run by bench/web_client_bench.sh.
import { execFileSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { launchBrowser } from '../tests/browser/lib/browser.js';
import { signIn } from '../tests/browser/lib/client.js';
import { ADMIN_PASSWORD, AGENT_URL, REPO_ROOT, startAgent, startService } from '../tests/browser/lib/system.js';

const RUNS = Number(process.env.BENCH_RUNS || 20);
const PRODUCTS = Number(process.env.BENCH_PRODUCTS || 10000);

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}
const ms = (v) => `${v.toFixed(1)} ms`;

// Opening the screen from the menu's call until its list is drawn and painted.
function openPointOfSale(page) {
  return page.evaluate(async () => {
    const t0 = performance.now();
    await abrir('pdv', 'Frente de Caixa');
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    return performance.now() - t0;
  });
}

// One keystroke in the search field (the text before it already typed) until
// the list is redrawn and painted.
function keystroke(page, before, key) {
  return page.evaluate(async ([text, k]) => {
    const field = document.getElementById('pdvBusca');
    field.value = text;
    field.dispatchEvent(new Event('input'));
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    const t0 = performance.now();
    field.value = text + k;
    field.dispatchEvent(new Event('input'));
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    return [performance.now() - t0, _pdvFiltrados.length];
  }, [before, key]);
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
    for (let i = 0; i < RUNS; i++) [times[i], shown] = await keystroke(page, before, key);
    rows.push([`Keystroke: ${name} (${shown} shown)`, times, '50 ms']);
  }
  const clearing = [];
  for (let i = 0; i < RUNS; i++) {
    const [t] = await page.evaluate(async () => {
      const field = document.getElementById('pdvBusca');
      field.value = 'a';
      field.dispatchEvent(new Event('input'));
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const t0 = performance.now();
      field.value = '';
      field.dispatchEvent(new Event('input'));
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      return [performance.now() - t0];
    });
    clearing.push(t);
  }
  rows.push(['Keystroke: clearing the search (every product shown)', clearing, '50 ms']);
} finally {
  await browser.close();
  await agent.dispose();
  await service.dispose();
}

console.log(`Point of sale through the agent, ${PRODUCTS} products, ${RUNS} runs each; ` +
  `${new Date().toISOString().slice(0, 10)}, ${os.cpus().length} cores, Chromium headless.\n`);
console.log('| Case | p50 | p95 | max | target |');
console.log('|---|---:|---:|---:|---:|');
for (const [name, values, target] of rows) {
  console.log(`| ${name} | ${ms(percentile(values, 50))} | ${ms(percentile(values, 95))} | ${ms(Math.max(...values))} | ${target} |`);
}
