// Every list screen on a laptop's screen (1366×768): the page never scrolls
// sideways, and in each list whose rows end in buttons, the first row's
// buttons and first cell are in view and not covered, a wide table sliding
// under them inside its own panel.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import { freshPage, signIn } from './lib/client.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD } from './lib/system.js';

const sys = systemWithBrowser();

// Menu keys of the screens that show lists.
const LIST_SCREENS = ['produtos', 'estoque', 'tabela', 'clientes', 'fornecedores', 'vendedores', 'pedidos',
  'orcamentos', 'histcaixa', 'pedcompra', 'histcompras', 'nfeentrada', 'pagar', 'receber', 'vencidas', 'financeiro',
  'fluxo', 'nfeout', 'inventario', 'transferencia', 'critico', 'lotes', 'patrimonio'];

// What does not fit: the page's sideways overflow, and per table with
// actions, the first row's buttons and first cell that are out of view or
// covered by something else.
function misfits() {
  const width = window.innerWidth;
  const out = [];
  if (document.documentElement.scrollWidth > width) out.push(`page is ${document.documentElement.scrollWidth}px wide`);
  const visible = (el, what) => {
    // Scrolled into view up and down only: sideways is what is checked.
    const before = el.getBoundingClientRect();
    if (before.top < 0 || before.bottom > window.innerHeight) window.scrollBy(0, before.top - window.innerHeight / 2);
    const r = el.getBoundingClientRect();
    if (r.left < 0 || r.right > width + 0.5) {
      out.push(`${what} spans ${Math.round(r.left)}..${Math.round(r.right)}`);
      return;
    }
    const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    if (!top || !(el === top || el.contains(top))) out.push(`${what} is covered`);
  };
  document.querySelectorAll('#conteudo table').forEach((table, t) => {
    const row = table.querySelector('tbody tr');
    if (!row || !row.cells.length) return;
    const last = row.cells[row.cells.length - 1];
    const buttons = last.querySelectorAll('button');
    if (!buttons.length) return;
    visible(row.cells[0], `table ${t}: first cell`);
    buttons.forEach((b) => visible(b, `table ${t}: button "${b.textContent}"`));
  });
  return out;
}

test('at 1366×768 no list scrolls the page sideways and every row\'s actions are in view', async () => {
  const page = await freshPage(sys.browser);
  await page.setViewportSize({ width: 1366, height: 768 });
  try {
    await signIn(page, 'admin', ADMIN_PASSWORD);
    const found = {};
    for (const key of LIST_SCREENS) {
      // abrir gives back the screen's own promise: drawn when it settles.
      await page.evaluate((k) => abrir(k), key);
      await page.locator('#conteudo .titlebar').waitFor();
      const problems = await page.evaluate(misfits);
      if (problems.length) found[key] = problems;
    }
    assert.deepEqual(found, {});
  } catch (err) {
    await saveScreenshot(page, 'screen-fit');
    throw err;
  } finally {
    await page.close();
  }
});
