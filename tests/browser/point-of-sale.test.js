// The point of sale in the browser against the real agent and service:
// selling online with the sale view after it, the payment rules, and selling
// while the service is down (queued by the agent, or by the browser's own
// layer in a plain browser) with the sale arriving exactly once.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { launchBrowser, saveScreenshot } from './lib/browser.js';
import { asAdmin, freshPage, NBSP, postSale, saleCount as countSales, signIn, until } from './lib/client.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD, AGENT_URL } from './lib/system.js';

const SAVED_HERE = 'Venda salva neste computador. Ela será sincronizada automaticamente quando a internet voltar.';

const sys = systemWithBrowser();

// A signed-in page on the point of sale, recording alerts and sale bodies.
async function pointOfSale(browser = sys.browser, url = `${AGENT_URL}/app/`) {
  const page = await freshPage(browser, url);
  const alerts = [];
  const sales = [];
  page.on('dialog', (d) => { alerts.push(d.message()); d.accept(); });
  page.on('request', (r) => {
    if (r.method() === 'POST' && new URL(r.url()).pathname === '/vendas') sales.push(JSON.parse(r.postData()));
  });
  await signIn(page, 'admin', ADMIN_PASSWORD);
  await page.evaluate(() => abrir('pdv', 'Frente de Caixa'));
  await page.locator('#pdvProd [role="option"]').first().waitFor();
  return { page, alerts, sales };
}

async function catalogue(unit = 1) {
  return asAdmin(sys.service, 'GET', `/produtos?unidade_id=${unit}`);
}

async function stockedProduct() {
  return (await catalogue()).find((p) => p.tipo_cadastro === 'PRODUTO' && p.estoque_nuvem > 20);
}

async function addProduct(page, product, quantity) {
  await page.fill('#pdvBusca', product.codigo);
  await page.fill('#pdvQtd', String(quantity));
  await page.getByRole('button', { name: 'Adicionar produto' }).click();
}

async function toPayment(page) {
  await page.getByRole('button', { name: 'Avançar para cliente' }).click();
  await page.getByRole('button', { name: 'Avançar para pagamento' }).click();
  await page.locator('#pdvForma').waitFor();
}

const saleCount = () => countSales(sys.service);

describe('selling online', () => {
  test('a cash sale with change opens the sale view with the service\'s totals', async () => {
    const product = await stockedProduct();
    const { page, sales } = await pointOfSale();
    try {
      assert.equal(await page.locator('#pdvTabs .mv-tab.active').textContent(), '1 Produto');
      // The search filters by code, barcode or name and selects the first match.
      await page.fill('#pdvBusca', product.codigo_barras);
      assert.deepEqual(await page.$$eval('#pdvProd [role="option"]', (os) => os.map((o) => [o.dataset.id, o.getAttribute('aria-selected')])),
        [[String(product.id), 'true']]);
      await addProduct(page, product, 1);
      await addProduct(page, product, 0.5);
      assert.deepEqual(await page.evaluate(() => cart.map((i) => [i.produto_id, i.quantidade])), [[product.id, 1.5]]);
      const total = Math.round(product.preco * 1.5 * 100) / 100;
      await toPayment(page);
      await page.fill('#pdvRecebido', String(total + 10));
      assert.equal(await page.textContent('#pdvTroco'), `R$${NBSP}10,00`);
      await page.getByRole('button', { name: 'Finalizar venda' }).click();

      await page.locator('.print-sheet').waitFor();
      const body = sales[0];
      assert.deepEqual(Object.keys(body), ['unidade_id', 'deposito_id', 'caixa_terminal_id', 'cliente_id', 'vendedor_id',
        'forma_pagamento', 'valor_recebido', 'itens', 'client_operation_id']);
      assert.equal(body.valor_recebido, total + 10);
      assert.deepEqual(body.itens, [{ produto_id: product.id, quantidade: 1.5, preco: product.preco }]);
      assert.ok(body.deposito_id > 0 && body.caixa_terminal_id > 0);

      const title = await page.textContent('.titlebar h1');
      assert.match(title, /^Venda #\d+$/);
      const sheet = await page.textContent('.print-sheet');
      for (const text of ['MERVANA', 'Consumidor', 'Vendedor: -', product.nome, `TOTAL: R$${NBSP}`]) {
        assert.ok(sheet.includes(text), text);
      }
      const sale = await asAdmin(sys.service, 'GET', `/vendas/${title.slice(7)}`);
      assert.ok(sheet.includes(await page.evaluate((t) => moneyBR(t), sale.cabecalho.total)));
      await saveScreenshot(page, 'sale-view');

      // The same sale sent again (as the agent's queue would after a lost
      // answer) is recognised, not recorded twice.
      const count = await saleCount();
      const again = await postSale(page, body);
      assert.equal(String(again.venda_id), title.slice(7));
      assert.equal(await saleCount(), count);
    } finally {
      await page.close();
    }
  });

  test('the payment rules: PIX locks the received amount, cash must cover the total to the cent', async () => {
    const product = await stockedProduct();
    const { page, sales } = await pointOfSale();
    try {
      await addProduct(page, product, 3);
      await toPayment(page);
      const total = (product.preco * 3).toFixed(2);

      await page.selectOption('#pdvForma', 'PIX');
      assert.equal(await page.inputValue('#pdvRecebido'), total);
      assert.equal(await page.locator('#pdvRecebido').isEditable(), false);
      await page.selectOption('#pdvForma', 'DINHEIRO');
      assert.equal(await page.locator('#pdvRecebido').isEditable(), true);
      assert.equal(await page.inputValue('#pdvRecebido'), total);

      await page.fill('#pdvRecebido', (Number(total) - 0.01).toFixed(2));
      await page.getByRole('button', { name: 'Finalizar venda' }).click();
      assert.equal(await page.textContent('#pdvMsg'), 'Valor recebido menor que o total.');
      assert.deepEqual(sales, []);

      // Exactly the total is enough, whatever the floating-point sum says.
      await page.fill('#pdvRecebido', total);
      await page.getByRole('button', { name: 'Finalizar venda' }).click();
      await page.locator('.print-sheet').waitFor();
      assert.equal(sales.length, 1);
    } finally {
      await page.close();
    }
  });

  test('refusals on the page: no product or no quantity, and paying an empty cart', async () => {
    const product = await stockedProduct();
    const { page, alerts, sales } = await pointOfSale();
    try {
      for (const quantity of ['0', '']) {
        await page.fill('#pdvBusca', product.codigo);
        await page.fill('#pdvQtd', quantity);
        await page.getByRole('button', { name: 'Adicionar produto' }).click();
      }
      await page.fill('#pdvBusca', 'nada-assim-existe');
      await page.fill('#pdvQtd', '1');
      await page.getByRole('button', { name: 'Adicionar produto' }).click();
      await page.getByRole('button', { name: '3 Pagamento' }).click();
      assert.deepEqual(alerts, [
        'Selecione o produto e informe a quantidade.',
        'Selecione o produto e informe a quantidade.',
        'Selecione o produto e informe a quantidade.',
        'Adicione pelo menos um produto.',
      ]);
      assert.equal(await page.locator('#pdvTabs .mv-tab.active').textContent(), '1 Produto');
      assert.deepEqual(sales, []);
    } finally {
      await page.close();
    }
  });

  test('the client chosen counts only when confirmed with "Avançar para pagamento"', async () => {
    const product = await stockedProduct();
    const { page, sales } = await pointOfSale();
    try {
      await addProduct(page, product, 1);
      await page.getByRole('button', { name: 'Avançar para cliente' }).click();
      const clients = await page.$$eval('#pdvCli option', (os) => os.map((o) => [o.value, o.textContent]));
      assert.deepEqual(clients[0], ['', 'Consumidor']);
      await page.selectOption('#pdvCli', clients[1][0]);
      await page.getByRole('button', { name: 'Avançar para pagamento' }).click();
      await page.getByRole('button', { name: '2 Cliente' }).click();
      assert.equal(await page.inputValue('#pdvCli'), clients[1][0]);
      await page.selectOption('#pdvCli', clients[2][0]);
      await page.getByRole('button', { name: '3 Pagamento' }).click();
      await page.selectOption('#pdvForma', 'CARTAO');
      await page.getByRole('button', { name: 'Finalizar venda' }).click();
      await page.locator('.print-sheet').waitFor();
      assert.equal(sales[0].cliente_id, Number(clients[1][0]));
      assert.equal(sales[0].valor_recebido, product.preco);
    } finally {
      await page.close();
    }
  });
});

describe('selling while the service is down', () => {
  test('through the agent: saved on this computer, an empty point of sale, then the sale arrives once', async () => {
    const product = await stockedProduct();
    const stockBefore = product.estoque_nuvem;
    const salesBefore = await saleCount();
    const { page, alerts } = await pointOfSale();
    try {
      await sys.service.stop();
      await addProduct(page, product, 2);
      await toPayment(page);
      await page.selectOption('#pdvForma', 'PIX');
      await page.getByRole('button', { name: 'Finalizar venda' }).click();
      await until(async () => alerts.length > 0);
      assert.deepEqual(alerts, [SAVED_HERE]);
      await page.locator('#pdvProd [role="option"]').first().waitFor();
      assert.equal(await page.textContent('.titlebar h1'), 'Frente de Caixa');
      assert.deepEqual(await page.evaluate(() => cart), []);
      const queued = JSON.parse(sys.agent.readDataFile('queue.json'));
      assert.equal(queued.length, 1);
      const queuedBody = JSON.parse(Buffer.from(queued[0].body, 'base64').toString('utf8'));
      assert.match(queuedBody.client_operation_id, /.+/);
      assert.deepEqual(queuedBody.itens, [{ preco: product.preco, produto_id: product.id, quantidade: 2 }]);

      await sys.service.restart();
      await until(async () => (await saleCount()) === salesBefore + 1, 15000);
      await until(async () => JSON.parse(sys.agent.readDataFile('queue.json')).length === 0, 5000);
      assert.equal(await saleCount(), salesBefore + 1);
      const after = (await catalogue()).find((p) => p.id === product.id);
      assert.equal(after.estoque_nuvem, stockBefore - 2);
    } finally {
      if (!sys.service.pid) await sys.service.restart();
      await page.close();
    }
  });

  test('in a plain browser: the browser queues the sale and sends it once when it is back online', async () => {
    const host = 'mervana.test';
    const browser = await launchBrowser({ hostRules: `MAP ${host} 127.0.0.1` });
    try {
      const product = await stockedProduct();
      const salesBefore = await saleCount();
      const { page, alerts } = await pointOfSale(browser, `http://${host}:${sys.service.port}/app/`);
      await browser.context.setOffline(true);
      await page.evaluate(() => abrir('pdv', 'Frente de Caixa'));
      await page.locator('#pdvProd [role="option"]').first().waitFor();
      await addProduct(page, product, 1);
      await toPayment(page);
      await page.selectOption('#pdvForma', 'CARTAO');
      await page.getByRole('button', { name: 'Finalizar venda' }).click();
      await until(async () => alerts.length > 0);
      assert.deepEqual(alerts, [SAVED_HERE]);
      assert.equal(await page.textContent('#mvOfflineBadge'), 'Offline • 1 pendente(s)');

      await browser.context.setOffline(false);
      await until(async () => (await page.evaluate(() => MVOffline.pending())).length === 0);
      assert.equal(await saleCount(), salesBefore + 1);
    } finally {
      await browser.close();
    }
  });
});
