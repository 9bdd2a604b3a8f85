// The till rule at the point of sale, in the browser against the real agent
// and service: where the shop requires an open till (its default), the screen
// says the tills are closed as it opens, before a basket is rung up, and
// offers the cash register to a user who may open one; a sale rung up anyway
// is refused with the service's message and nothing is recorded. Once a till
// is open the notice is gone, step 3 offers that till and the sale counts in
// its shift. A unit whose own setting lifts the rule sells at a closed till.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import { asAdmin, createUser, freshPage, saleCount as countSales, signIn, waitTitle } from './lib/client.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD, runInDatabase } from './lib/system.js';

const sys = systemWithBrowser();
const CLOSED_REFUSAL = 'O caixa está fechado. Abra o caixa antes de vender.';
const ALL_CLOSED = 'Todos os caixas desta loja estão fechados. Abra um caixa antes de vender.';

async function openPointOfSale(page) {
  await page.evaluate(() => abrir('pdv', 'Frente de Caixa'));
  await page.locator('#pdvProd [role="option"]').first().waitFor();
}

// Rings up one coffee (code P0001) and goes to the payment step.
async function ringUpCoffee(page) {
  await page.fill('#pdvBusca', 'P0001');
  await page.getByRole('button', { name: 'Adicionar produto' }).click();
  await page.getByRole('button', { name: 'Avançar para cliente' }).click();
  await page.getByRole('button', { name: 'Avançar para pagamento' }).click();
  await page.selectOption('#pdvForma', 'PIX');
}

// Closes whatever till of unit 1 an earlier test left open, counting what it expects.
async function closeEveryTill() {
  for (const terminal of [1, 2]) {
    const r = await asAdmin(sys.service, 'GET', `/caixa/resumo?unidade_id=1&caixa_terminal_id=${terminal}`);
    if (r.caixa) await asAdmin(sys.service, 'POST', '/caixa/fechar', { caixa_id: r.caixa.id, valor_fechamento: r.dinheiro_esperado });
  }
}

// Runs `steps` on a fresh page, saving a screenshot under `name` when they fail.
async function onFreshPage(name, steps) {
  const page = await freshPage(sys.browser);
  try {
    await steps(page);
  } catch (err) {
    await saveScreenshot(page, name);
    throw err;
  } finally {
    await page.close();
  }
}

// Finishes the sale on step 3 and waits for the sale's view the service's answer opens.
async function finishAndSeeTheSale(page) {
  await page.getByRole('button', { name: 'Finalizar venda' }).click();
  await page.waitForFunction(() => /^Venda #\d+$/.test(document.querySelector('#conteudo .titlebar h1')?.textContent));
}

const notice = (page) => page.locator('#pdvCaixaAviso .mv-pdv-caixa-fechado');

describe('where the shop requires an open till', () => {
  test('the point of sale says the tills are closed, refuses the sale, and sells once one is opened', () =>
    onFreshPage('till-rule-closed', async (page) => {
      await signIn(page, 'admin', ADMIN_PASSWORD);
      await openPointOfSale(page);
      await notice(page).waitFor();
      assert.equal(await notice(page).locator('b').textContent(), ALL_CLOSED);

      const before = await countSales(sys.service);
      await ringUpCoffee(page);
      await page.getByRole('button', { name: 'Finalizar venda' }).click();
      await page.waitForFunction((t) => document.getElementById('pdvMsg')?.textContent === t, CLOSED_REFUSAL);
      assert.equal(await countSales(sys.service), before);

      // The notice's button takes the administrator to the cash register.
      await notice(page).getByRole('button', { name: 'Abrir caixa' }).click();
      await waitTitle(page, 'Caixa');
      await page.selectOption('#cxTerminal', { label: 'Caixa 2' });
      await page.getByRole('button', { name: 'Abrir Caixa 2' }).click();
      await page.getByText('Caixa 2 — Caixa #').waitFor();

      await openPointOfSale(page);
      // Read once the screen has asked for the tills: no notice comes.
      await page.waitForFunction(() => _pdvCaixasAbertos !== null);
      assert.equal(await notice(page).count(), 0);
      await ringUpCoffee(page);
      assert.equal(await page.locator('#pdvTerm option:checked').textContent(), 'Caixa 2');
      await finishAndSeeTheSale(page);
      assert.equal(await countSales(sys.service), before + 1);
      const summary = await asAdmin(sys.service, 'GET', '/caixa/resumo?unidade_id=1&caixa_terminal_id=2');
      assert.equal(summary.formas.PIX, 18.9);
    }));

  test('a cashier who may not open a till is told so without the button', async () => {
    await closeEveryTill();
    const user = await createUser(sys.service, { perfil: 'CAIXA', allowed: ['pdv_vender'] });
    await onFreshPage('till-rule-no-right', async (page) => {
      await signIn(page, user.usuario, user.senha);
      await openPointOfSale(page);
      await notice(page).waitFor();
      assert.equal(await notice(page).locator('b').textContent(), ALL_CLOSED);
      assert.equal(await notice(page).getByRole('button').count(), 0);
    });
  });
});

test('a unit whose own setting lifts the rule sells at a closed till, without a notice', async () => {
  await closeEveryTill();
  runInDatabase(sys.service,
    "INSERT INTO configuracoes (chave, unidade_id, valor) VALUES ('exigir_caixa_aberto', 1, 'NAO')");
  await onFreshPage('till-rule-lifted', async (page) => {
    await signIn(page, 'admin', ADMIN_PASSWORD);
    await openPointOfSale(page);
    await page.waitForFunction(() => _pdvCaixasAbertos !== null);
    assert.equal(await notice(page).count(), 0);
    const before = await countSales(sys.service);
    await ringUpCoffee(page);
    await finishAndSeeTheSale(page);
    assert.equal(await countSales(sys.service), before + 1);
  });
});
