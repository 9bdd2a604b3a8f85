// Times the stock count on the generated shop (bench/generate_shop.py: 10,000
// products in each deposit) in Chromium, through the real agent in front of
// the real service; run by bench/inventory_screen.sh, which prints the
// Markdown table it writes.
//
// 1. "Inventário / Conferência de Estoque" opened, from the call until every
//    row of the first deposit is in the table and the next frame is painted.
// 2. 1,000 differences posted from the page (api, through the agent), each
//    run counting the same 1,000 products one unit above their balance.
import os from 'node:os';
import path from 'node:path';
import { launchBrowser } from '../tests/browser/lib/browser.js';
import { signIn } from '../tests/browser/lib/client.js';
import { ADMIN_PASSWORD, AGENT_URL, startAgent } from '../tests/browser/lib/system.js';
import { printTable, caseMeasurer, printLoad } from './report.mjs';
import { serviceOnShop } from './shop.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 15);
// The catalogue benchmark's shop, made once and kept.
const SHOP_DIR = process.env.BENCH_SHOP_DIR || path.join(os.tmpdir(), 'mervana-bench-shop');
const SHOP_MARK = 'made-for-catalogue-bench';
const SHOP_STEPS = (dir) => [['generate_shop.py', dir]];
const DIFFERENCES = 1000;

function openInventory(page) {
  return page.evaluate(async () => {
    const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    conteudo.innerHTML = '';
    await painted();
    const t0 = performance.now();
    await abrir('inventario', 'Inventário / Conferência');
    // Drawn: the deposit's rows are in the window (the rows in view and
    // their margin; a long deposit is never laid out whole), then painted.
    const deadline = t0 + 30000;
    const ready = () => {
      const box = document.getElementById('invTabela');
      return box && box._mvJanela && box._mvJanela.itens.length === _invV28Rows.length &&
        box.querySelector('tbody tr:not(.mv-janela-vao)');
    };
    while (!ready() && performance.now() < deadline) await new Promise((resolve) => requestAnimationFrame(resolve));
    await painted();
    return [performance.now() - t0, _invV28Rows.length];
  });
}

// Posts the first 1,000 rows of the first deposit, each one above the
// balance the service now holds, with that balance as the one shown.
function postDifferences(page) {
  return page.evaluate(async (n) => {
    const rows = (await api('/inventario?unidade_id=' + unidadeId));
    const deposit = rows[0].deposito_id;
    const itens = rows.filter((r) => r.deposito_id === deposit).slice(0, n).map((r) => ({
      produto_id: r.id, deposito_id: r.deposito_id, quantidade_contada: r.quantidade + 1, saldo_exibido: r.quantidade,
    }));
    const t0 = performance.now();
    const answer = await api('/inventario/aplicar', {
      method: 'POST', body: JSON.stringify({ unidade_id: unidadeId, observacao: 'Inventário / Conferência', itens }),
    });
    const took = performance.now() - t0;
    if (answer.quantidade_alterada !== n) throw new Error('posted ' + answer.quantidade_alterada + ' of ' + n);
    return [took, n];
  }, DIFFERENCES);
}

const loadBefore = os.loadavg();
const service = await serviceOnShop({ dir: SHOP_DIR, mark: SHOP_MARK, steps: SHOP_STEPS });
const agent = await startAgent({ upstream: service.url });
const browser = await launchBrowser();
const rows = [];
try {
  const page = await browser.newPage();
  await page.goto(`${AGENT_URL}/app/`);
  await signIn(page, 'admin', ADMIN_PASSWORD);
  const measure = caseMeasurer(rows, RUNS);
  await measure('"Inventário / Conferência de Estoque" opened, the deposit\'s {rows} rows ready (those in view drawn)', '500 ms',
    () => openInventory(page));
  await measure('{rows} differences posted through the agent', '300 ms', () => postDifferences(page));
} finally {
  await browser.close();
  await agent.dispose();
  await service.dispose();
}

printTable('Inventory count on the generated shop, through the agent', RUNS, rows);
printLoad(loadBefore);
