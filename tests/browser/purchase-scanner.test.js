// Goods arriving by the scanner: the goods entry's and the purchase order
// form's search takes a barcode (typed by the scanner, then Enter) or part of
// a code or name, accents and case forgiven, and adds the product with the
// quantity on the form; a code nobody has is said so and adds nothing. What
// reaches the service is checked.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import { freshPage, recordDialogs, recordWrites, signIn, until, waitTitle } from './lib/client.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD } from './lib/system.js';

const sys = systemWithBrowser();

// Demo products: coffee (id 1, barcode 7891000000001), sugar (id 2, "Açúcar cristal 1 kg").
const COFFEE_ID = 1, SUGAR_ID = 2;

// Scans (or types) `text` into the search field and presses Enter.
async function scan(page, field, text) {
  await page.fill(field, text);
  await page.press(field, 'Enter');
}

const cases = [
  { name: 'the goods entry', path: '/compras', open: async (page) => {
    await page.evaluate(() => abrir('compras'));
    await waitTitle(page, 'Entrada de Mercadoria / Compra Efetiva');
  }, search: '#cpBusca', select: '#cpProduto', quantity: '#cpQtd', save: 'FINALIZAR COMPRA' },
  { name: 'the purchase order form', path: '/pedidos-compra', open: async (page) => {
    await page.evaluate(() => abrir('pedcompra'));
    await page.getByRole('button', { name: 'Novo pedido' }).first().click();
    await page.locator('#pcBusca').waitFor();
  }, search: '#pcBusca', select: '#pcProduto', quantity: '#pcQtd', save: 'Salvar pedido de compra' },
];

for (const c of cases) {
  test(`${c.name} adds products by barcode and by name without accents`, async () => {
    const page = await freshPage(sys.browser);
    const { dialogs } = recordDialogs(page);
    const posts = recordWrites(page, (method, path) => method === 'POST' && path === c.path);
    try {
      await signIn(page, 'admin', ADMIN_PASSWORD);
      await c.open(page);
      await scan(page, c.search, '7891000000001');
      // The search is emptied for the next reading, and the whole list is back.
      assert.equal(await page.inputValue(c.search), '');
      assert.ok(await page.locator(`${c.select} option`).count() > 2);
      await scan(page, c.search, '7891000000001');
      // Part of a name, typed without its accents: the first match is chosen.
      await page.fill(c.search, 'acucar crist');
      assert.equal(await page.locator(`${c.select} option:checked`).getAttribute('value'), String(SUGAR_ID));
      await page.fill(c.quantity, '3');
      await page.press(c.search, 'Enter');
      await scan(page, c.search, '0000000000000');
      assert.deepEqual(dialogs, ['Nenhum produto encontrado para "0000000000000".']);

      await page.getByRole('button', { name: c.save }).click();
      await until(() => posts.length > 0);
      assert.equal(posts.length, 1, 'one save reached the service');
      assert.deepEqual(posts[0].body.itens.map((i) => [i.produto_id, i.quantidade]), [[COFFEE_ID, 2], [SUGAR_ID, 3]]);
    } catch (err) {
      await saveScreenshot(page, `purchase-scanner-${c.path.slice(1)}`);
      throw err;
    } finally {
      await page.close();
    }
  });
}
