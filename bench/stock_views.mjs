// Times the stock views on the generated shop (bench/generate_shop.py:
// 10,000 products with their stock; bench/generate_lots.py: a lot for each
// good of the first store) in Chromium, through the real agent in front of
// the real service; run by bench/stock_views.sh, which prints the Markdown
// tables it writes.
//
// Each case is timed inside the page, from the call until its table is in
// the page and the next frame has been painted (a timer set in a
// requestAnimationFrame callback runs after that frame): once with its first
// rows drawn (what the user sees), once with every row laid out (what a
// print holds). Then each view's request straight from the service.
import os from 'node:os';
import path from 'node:path';
import { launchBrowser } from '../tests/browser/lib/browser.js';
import { signIn, tokenFor } from '../tests/browser/lib/client.js';
import { ADMIN_PASSWORD, AGENT_URL, startAgent } from '../tests/browser/lib/system.js';
import { printRequests, printTable, timeRequests, caseMeasurer, printLoad } from './report.mjs';
import { serviceOnShop } from './shop.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 15);
const SHOP_DIR = process.env.BENCH_SHOP_DIR || path.join(os.tmpdir(), 'mervana-stock-views-shop');
const SHOP_MARK = 'made-for-stock-views-bench';
const SHOP_STEPS = (dir) => [['generate_shop.py', dir], ['generate_lots.py', path.join(dir, 'mervana.db')]];

// Opens a view as the menu does, from an empty content area, and waits until
// its table and summary are drawn (with `whole`, every row) and painted.
// Answers the time and the rows drawn.
function openView(page, key, whole) {
  return page.evaluate(async ([k, w]) => {
    const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    conteudo.innerHTML = '';
    await painted();
    const t0 = performance.now();
    await abrir(k);
    const deadline = t0 + 30000;
    const ready = () => document.querySelector('#svResultado .sv-resumo') &&
      (!w || document.querySelector('#svResultado table[data-inteira]'));
    while (!ready() && performance.now() < deadline) await new Promise((resolve) => requestAnimationFrame(resolve));
    await painted();
    return [performance.now() - t0, document.querySelectorAll('#svResultado tbody tr').length];
  }, [key, whole]);
}

const loadBefore = os.loadavg();
const service = await serviceOnShop({ dir: SHOP_DIR, mark: SHOP_MARK, steps: SHOP_STEPS });
const agent = await startAgent({ upstream: service.url });
const browser = await launchBrowser();
const rows = [];
let timed = [];
try {
  const page = await browser.newPage();
  await page.goto(`${AGENT_URL}/app/`);
  await signIn(page, 'admin', ADMIN_PASSWORD);
  const measure = caseMeasurer(rows, RUNS);
  for (const [label, key] of [['"Estoque Crítico"', 'critico'], ['"Lotes e Validade"', 'lotes'],
    ['"Patrimônio em Estoque"', 'patrimonio']]) {
    await measure(`${label} opened, its first rows drawn ({rows} rows)`, '300 ms', () => openView(page, key, false));
    await measure(`${label} opened, all {rows} rows laid out`, '', () => openView(page, key, true));
  }
  const direct = await tokenFor(service.url, 'admin', ADMIN_PASSWORD);
  timed = await timeRequests(service.url, direct, [
    ['Critical stock, whole unit', '/estoque-v28/critico?unidade_id=1&busca='],
    ['Critical stock, one deposit', '/estoque-v28/critico?unidade_id=1&busca=&deposito_id=1'],
    ['Lots, every class', '/lotes-v28?unidade_id=1&busca=&situacao=TODOS&dias_alerta=30'],
    ['Lots, expiring within 30 days', '/lotes-v28?unidade_id=1&busca=&situacao=A%20VENCER&dias_alerta=30'],
    ['Stock value, whole unit', '/patrimonio-v28?unidade_id=1&busca='],
    ['Stock value, searched', '/patrimonio-v28?unidade_id=1&busca=arroz'],
  ], RUNS);
} finally {
  await browser.close();
  await agent.dispose();
  await service.dispose();
}

printTable('Stock views on the generated shop, through the agent', RUNS, rows);
printRequests(RUNS, timed, { entriesLabel: 'rows' });
printLoad(loadBefore);
