// The point of sale in the browser against the real agent and service:
// selling online with the sale view after it, the payment rules, a barcode
// reader selling item after item, one operation id per cart, and selling
// while the service is down (queued by the agent, or by the browser's own
// layer in a plain browser) with the sale arriving exactly once.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { launchBrowser, saveScreenshot } from './lib/browser.js';
import { asAdmin, freshPage, NBSP, openTill, postSale, saleCount as countSales, signIn, until } from './lib/client.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD, AGENT_URL } from './lib/system.js';

const SAVED_HERE = 'Venda salva neste computador. Ela será sincronizada automaticamente quando a internet voltar.';
// The form of `new Date().toISOString()`.
const ISO_UTC = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/;

// Products of the demo company, with the prices it gives them.
const COFFEE = 'Café torrado 500 g';       // R$ 18,90, barcode 7891000000001
const SUGAR = 'Açúcar cristal 1 kg';       // R$ 4,99, barcode 7891000000002
const PASTA = 'Macarrão espaguete 500 g';  // R$ 4,29

const sys = systemWithBrowser();

// A signed-in page on the point of sale, recording alerts and sale bodies.
async function pointOfSale(browser = sys.browser, url = `${AGENT_URL}/app/`) {
  // Caixa 1, the till step 3 offers first, is kept open for these sales.
  await openTill(sys.service, 1, 1);
  const page = await freshPage(browser, url);
  const alerts = [];
  const sales = [];
  page.on('dialog', (d) => { alerts.push(d.message()); d.accept(); });
  page.on('request', (r) => {
    if (r.method() === 'POST' && new URL(r.url()).pathname === '/vendas') sales.push(JSON.parse(r.postData()));
  });
  await signIn(page, 'admin', ADMIN_PASSWORD);
  await openPointOfSale(page);
  return { page, alerts, sales };
}

async function openPointOfSale(page) {
  await page.evaluate(() => abrir('pdv', 'Frente de Caixa'));
  await page.locator('#pdvProd [role="option"]').first().waitFor();
}

async function catalogue(unit = 1) {
  return asAdmin(sys.service, 'GET', `/produtos?unidade_id=${unit}`);
}

async function productNamed(name) {
  const product = (await catalogue()).find((p) => p.nome === name);
  assert.ok(product, `the demo company sells ${name}`);
  return product;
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

async function finish(page) {
  await page.getByRole('button', { name: 'Finalizar venda' }).click();
}

const saleCount = () => countSales(sys.service);

describe('selling online', () => {
  test('a cash sale with change opens the sale view with the service\'s totals', async () => {
    const coffee = await productNamed(COFFEE);
    const { page, sales } = await pointOfSale();
    try {
      assert.equal(await page.locator('#pdvTabs .mv-tab.active').textContent(), '1 Produto');
      // The search filters by code, barcode or name and selects the first match.
      await page.fill('#pdvBusca', '7891000000001');
      assert.deepEqual(await page.$$eval('#pdvProd [role="option"]', (os) => os.map((o) => [o.dataset.id, o.getAttribute('aria-selected')])),
        [[String(coffee.id), 'true']]);
      await addProduct(page, coffee, 1);
      await addProduct(page, coffee, 0.5);
      assert.deepEqual(await page.evaluate(() => cart.map((i) => [i.produto_id, i.quantidade])), [[coffee.id, 1.5]]);
      await toPayment(page);
      // 1.5 × 18,90 = 28,35; 38,35 received leaves 10,00 of change.
      await page.fill('#pdvRecebido', '38.35');
      assert.equal(await page.textContent('#pdvPagTotal'), `R$${NBSP}28,35`);
      assert.equal(await page.textContent('#pdvTroco'), `R$${NBSP}10,00`);
      const pressed = new Date().toISOString();
      await finish(page);

      await page.locator('.print-sheet').waitFor();
      const body = sales[0];
      assert.deepEqual(Object.keys(body), ['unidade_id', 'deposito_id', 'caixa_terminal_id', 'cliente_id', 'vendedor_id',
        'forma_pagamento', 'valor_recebido', 'itens', 'client_operation_id', 'feita_em']);
      assert.equal(body.valor_recebido, 38.35);
      assert.deepEqual(body.itens, [{ produto_id: coffee.id, quantidade: 1.5, preco: 18.9 }]);
      assert.ok(body.deposito_id > 0 && body.caixa_terminal_id > 0);
      // When the cashier finished the sale, as the browser writes a UTC time.
      assert.match(body.feita_em, ISO_UTC);
      assert.ok(body.feita_em >= pressed && body.feita_em <= new Date().toISOString(), body.feita_em);

      const title = await page.textContent('.titlebar h1');
      assert.match(title, /^Venda #\d+$/);
      const sheet = await page.textContent('.print-sheet');
      for (const text of ['MERVANA', 'Consumidor', 'Vendedor: -', COFFEE, `TOTAL: R$${NBSP}28,35`]) {
        assert.ok(sheet.includes(text), text);
      }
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
    const sugar = await productNamed(SUGAR);
    const pasta = await productNamed(PASTA);
    // The page adds the lines up in floating point, and there 4,99 + 4,29 is
    // a little more than 9,28: the cash typed is compared in cents.
    assert.notEqual(0 + 4.99 + 4.29, 9.28);
    const { page, sales } = await pointOfSale();
    try {
      await addProduct(page, sugar, 1);
      await addProduct(page, pasta, 1);
      await toPayment(page);
      assert.equal(await page.textContent('#pdvPagTotal'), `R$${NBSP}9,28`);

      await page.selectOption('#pdvForma', 'PIX');
      assert.equal(await page.inputValue('#pdvRecebido'), '9,28');
      assert.equal(await page.locator('#pdvRecebido').isEditable(), false);
      await page.selectOption('#pdvForma', 'DINHEIRO');
      assert.equal(await page.locator('#pdvRecebido').isEditable(), true);
      assert.equal(await page.inputValue('#pdvRecebido'), '9,28');

      await page.fill('#pdvRecebido', '9.27');
      await finish(page);
      assert.equal(await page.textContent('#pdvMsg'), 'Valor recebido menor que o total.');
      assert.deepEqual(sales, []);

      // Exactly the total is enough.
      await page.fill('#pdvRecebido', '9.28');
      assert.equal(await page.textContent('#pdvTroco'), `R$${NBSP}0,00`);
      await finish(page);
      await page.locator('.print-sheet').waitFor();
      assert.equal(sales.length, 1);
      assert.equal(sales[0].valor_recebido, 9.28);
      assert.ok((await page.textContent('.print-sheet')).includes(`TOTAL: R$${NBSP}9,28`));
    } finally {
      await page.close();
    }
  });

  test('refusals on the page: no product or no quantity, and paying an empty cart', async () => {
    const coffee = await productNamed(COFFEE);
    const { page, alerts, sales } = await pointOfSale();
    try {
      for (const quantity of ['0', '']) {
        await page.fill('#pdvBusca', coffee.codigo);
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

  test('the search forgives accents and case: "cafe" finds the coffee, "PAO FRANCES" the bread', async () => {
    const { page } = await pointOfSale();
    try {
      const cases = [
        ['cafe torrado', ['P0001 - Café torrado 500 g']],
        ['PAO FRANCES', ['P0014 - Pão francês']],
        ['requeijão', ['P0013 - Requeijão 200 g']],
      ];
      for (const [typed, found] of cases) {
        await page.fill('#pdvBusca', typed);
        const shown = await page.locator('#pdvProdJanela [role="option"]').allTextContents();
        assert.deepEqual(shown.map((t) => t.split(' — ')[0]), found, typed);
      }
    } finally {
      await page.close();
    }
  });

  test('the client chosen counts only when confirmed with "Avançar para pagamento"', async () => {
    const coffee = await productNamed(COFFEE);
    const { page, sales } = await pointOfSale();
    try {
      await addProduct(page, coffee, 1);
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
      await finish(page);
      await page.locator('.print-sheet').waitFor();
      assert.equal(sales[0].cliente_id, Number(clients[1][0]));
      assert.equal(sales[0].valor_recebido, 18.9);
    } finally {
      await page.close();
    }
  });
});

describe('a barcode reader', () => {
  test('sells item after item: after each one the search is empty and focused and the quantity back to 1', async () => {
    const coffee = await productNamed(COFFEE);
    const sugar = await productNamed(SUGAR);
    const { page, alerts } = await pointOfSale();
    try {
      // The first item is three of a kind; the reader sends its digits and Enter.
      await page.fill('#pdvQtd', '3');
      await page.focus('#pdvBusca');
      const scans = [['7891000000001', [[coffee.id, 3]]], ['7891000000002', [[coffee.id, 3], [sugar.id, 1]]],
        ['7891000000001', [[coffee.id, 4], [sugar.id, 1]]]];
      for (const [barcode, cartAfter] of scans) {
        await page.keyboard.type(barcode);
        await page.keyboard.press('Enter');
        assert.deepEqual(await page.evaluate(() => cart.map((i) => [i.produto_id, i.quantidade])), cartAfter, barcode);
        assert.equal(await page.inputValue('#pdvBusca'), '', barcode);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'pdvBusca', barcode);
        assert.equal(await page.inputValue('#pdvQtd'), '1', barcode);
      }
      assert.deepEqual(alerts, []);
      // The whole list again, its first product selected.
      assert.ok(await page.locator('#pdvProd [role="option"]').count() > 1);
      assert.equal(await page.locator('#pdvProd [role="option"]').first().getAttribute('aria-selected'), 'true');
    } finally {
      await page.close();
    }
  });
});

describe('one cart, one sale', () => {
  // Answers the page's sale posts by the plan, one step per post, then lets
  // them through: 'lost' sends the sale on to the agent and the service but
  // hands the page a failure instead of their answer (the sale is recorded,
  // the page cannot know); 'refused' answers a failure without sending it.
  async function salesAnsweredBy(page, plan) {
    const steps = [...plan];
    await page.route('**/vendas', async (route) => {
      const step = route.request().method() === 'POST' ? steps.shift() : undefined;
      if (step === undefined) return route.continue();
      if (step === 'lost') await route.fetch();
      return route.fulfill({ status: 502, contentType: 'application/json',
        body: JSON.stringify({ detail: 'Resposta do servidor perdida.' }) });
    });
  }

  test('pressed again after its answer was lost, the same cart is the same sale and the service records it once', async () => {
    const coffee = await productNamed(COFFEE);
    const { page, sales } = await pointOfSale();
    try {
      await salesAnsweredBy(page, ['lost']);
      const before = await saleCount();
      await addProduct(page, coffee, 1);
      await toPayment(page);
      await page.selectOption('#pdvForma', 'PIX');
      await finish(page);
      await page.locator('#pdvMsg', { hasText: 'Resposta do servidor perdida.' }).waitFor();
      assert.equal(await saleCount(), before + 1, 'the first press reached the service');

      await finish(page);
      await page.locator('.print-sheet').waitFor();
      assert.equal(sales.length, 2);
      assert.equal(sales[1].client_operation_id, sales[0].client_operation_id);
      assert.equal(await saleCount(), before + 1);
    } finally {
      await page.close();
    }
  });

  test('a changed cart is a new sale, and so is the next sale with the same items', async () => {
    const coffee = await productNamed(COFFEE);
    const sugar = await productNamed(SUGAR);
    const { page, sales } = await pointOfSale();
    try {
      await salesAnsweredBy(page, ['refused']);
      const before = await saleCount();
      await addProduct(page, coffee, 1);
      await toPayment(page);
      await page.selectOption('#pdvForma', 'PIX');
      await finish(page);
      await page.locator('#pdvMsg', { hasText: 'Resposta do servidor perdida.' }).waitFor();

      await page.getByRole('button', { name: '1 Produto' }).click();
      await addProduct(page, sugar, 1);
      await toPayment(page);
      await page.selectOption('#pdvForma', 'PIX');
      await finish(page);
      await page.locator('.print-sheet').waitFor();

      // The next customer buys the same coffee and sugar.
      await openPointOfSale(page);
      await addProduct(page, coffee, 1);
      await addProduct(page, sugar, 1);
      await toPayment(page);
      await page.selectOption('#pdvForma', 'PIX');
      await finish(page);
      await page.locator('.print-sheet').waitFor();

      const ids = sales.map((s) => s.client_operation_id);
      assert.equal(new Set(ids).size, 3, ids.join(' '));
      assert.equal(await saleCount(), before + 2);
    } finally {
      await page.close();
    }
  });
});

describe('selling while the service is down', () => {
  test('through the agent: saved on this computer, an empty point of sale, then the sale arrives once', async () => {
    const coffee = await productNamed(COFFEE);
    const stockBefore = coffee.estoque_nuvem;
    const salesBefore = await saleCount();
    const { page, alerts, sales } = await pointOfSale();
    try {
      await sys.service.stop();
      await addProduct(page, coffee, 2);
      await toPayment(page);
      await page.selectOption('#pdvForma', 'PIX');
      await finish(page);
      await until(async () => alerts.length > 0);
      assert.deepEqual(alerts, [SAVED_HERE]);
      await page.locator('#pdvProd [role="option"]').first().waitFor();
      assert.equal(await page.textContent('.titlebar h1'), 'Frente de Caixa');
      assert.deepEqual(await page.evaluate(() => cart), []);
      // The agent keeps the body as the page sent it: its operation id and
      // the time the sale was made travel with it.
      const queued = JSON.parse(sys.agent.readDataFile('queue.json'));
      assert.equal(queued.length, 1);
      const queuedBody = JSON.parse(Buffer.from(queued[0].body, 'base64').toString('utf8'));
      assert.equal(queuedBody.client_operation_id, sales[0].client_operation_id);
      assert.equal(queuedBody.feita_em, sales[0].feita_em);
      assert.match(queuedBody.feita_em, ISO_UTC);
      assert.deepEqual(queuedBody.itens, [{ preco: 18.9, produto_id: coffee.id, quantidade: 2 }]);

      await sys.service.restart();
      await until(async () => (await saleCount()) === salesBefore + 1, 15000);
      await until(async () => JSON.parse(sys.agent.readDataFile('queue.json')).length === 0, 5000);
      assert.equal(await saleCount(), salesBefore + 1);
      const after = (await catalogue()).find((p) => p.id === coffee.id);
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
      const coffee = await productNamed(COFFEE);
      const salesBefore = await saleCount();
      const { page, alerts, sales } = await pointOfSale(browser, `http://${host}:${sys.service.port}/app/`);
      await browser.context.setOffline(true);
      await openPointOfSale(page);
      await addProduct(page, coffee, 1);
      await toPayment(page);
      await page.selectOption('#pdvForma', 'CARTAO');
      await finish(page);
      await until(async () => alerts.length > 0);
      assert.deepEqual(alerts, [SAVED_HERE]);
      assert.equal(await page.textContent('#mvOfflineBadge'), 'Offline • 1 pendente(s)');
      const [queued] = await page.evaluate(() => MVOffline.pending());
      assert.equal(queued.body.feita_em, sales[0].feita_em, 'the time the cashier finished the sale is kept');

      await browser.context.setOffline(false);
      await until(async () => (await page.evaluate(() => MVOffline.pending())).length === 0);
      assert.equal(await saleCount(), salesBefore + 1);
    } finally {
      await browser.close();
    }
  });
});
