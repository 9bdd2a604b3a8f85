// "Transferência entre Lojas" in the browser, against the real agent and
// service: the list and the dialog with their texts and defaults, the
// dialog's refusals (nothing sent), one product added twice as one item, a
// transfer from Loja Centro to Loja Shopping made and listed in both units,
// the balances then seen in each unit, a transfer between two deposits of
// one unit, the service's refusal of more than the origin holds, printing,
// and a list the user may not read.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import { asAdmin, countPrints, freshPage, recordDialogs, recordWrites, signIn, tableRows, until, waitTitle }
  from './lib/client.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD, DEMO_PASSWORD } from './lib/system.js';

// A stored time as the list shows it, on the shop's clock.
const SHOWN_TIME = /^\d\d\/\d\d\/\d{4} \d\d:\d\d$/;
const HEADINGS = ['ID', 'Data', 'Origem', 'Destino', 'Itens', 'Observação'];
const LABELS = ['Unidade de origem', 'Unidade de destino', 'Depósito de origem', 'Depósito de destino', 'Produto',
  'Quantidade', 'Estoque disponível', 'Observação'];
// Demo data: coffee (1, "P0001") has 40 and 53 in Loja Centro's deposits
// (93), 66 and 79 in Loja Shopping's (145); milk (9) 4 in each deposit.
const COFFEE = '1';
const MILK = '9';

const sys = systemWithBrowser();

async function signedIn(usuario, senha) {
  const page = await freshPage(sys.browser);
  const { dialogs } = recordDialogs(page);
  const sent = recordWrites(page, (method, path) => method === 'POST' && path === '/transferencias');
  await signIn(page, usuario, senha);
  await countPrints(page);
  return { page, dialogs, sent };
}

async function openList(page) {
  await page.evaluate(() => abrir('transferencia', 'Transferência entre Lojas'));
  await waitTitle(page, 'Transferência entre Lojas');
  await page.locator('#trTabela').waitFor();
}

// Opens the dialog and waits for its deposits to be loaded.
async function openDialog(page) {
  await page.getByRole('button', { name: 'Nova transferência' }).click();
  await page.waitForFunction(() => document.querySelectorAll('#trOrigemDeposito option').length > 0 &&
    document.querySelectorAll('#trDestinoDeposito option').length > 0, null, { timeout: 15000 });
}

// Chooses a unit on one side and waits until that side's deposits are the
// new unit's (`deposits`, the first one chosen) and the origin's products
// are in with them.
const CENTRO = ['Depósito principal', 'Prateleira da loja'];
const SHOPPING = ['Depósito principal', 'Estoque reserva'];
async function chooseUnit(page, side, unit, deposits) {
  await page.selectOption(side === 'origem' ? '#trOrigemUnidade' : '#trDestinoUnidade', unit);
  const select = side === 'origem' ? '#trOrigemDeposito' : '#trDestinoDeposito';
  await page.waitForFunction(([s, names]) => {
    const el = document.querySelector(s);
    return JSON.stringify(Array.from(el.options).map((o) => o.textContent)) === JSON.stringify(names) &&
      el.selectedIndex === 0;
  }, [select, deposits], { timeout: 15000 });
}

async function stockShown(page, product) {
  await page.selectOption('#trProduto', product);
  return page.inputValue('#trEstoque');
}

const options = (page, selector) => page.$$eval(`${selector} option`, (os) => os.map((o) => o.textContent));
const chosen = (page, selector) => page.$eval(selector, (s) => s.selectedOptions[0]?.textContent ?? '');
const items = (page) => tableRows(page, '#trItensTabela');

// A product's balance in a unit as the service's product list gives it.
async function balance(unit, product) {
  const list = await asAdmin(sys.service, 'GET', `/produtos?unidade_id=${unit}`);
  return list.find((p) => String(p.id) === product).estoque_nuvem;
}

describe('transfers between stores', () => {
  test('a transfer from Loja Centro to Loja Shopping, entered, refused while incomplete, made and listed in both units',
    async () => {
      const { page, dialogs, sent } = await signedIn('admin', ADMIN_PASSWORD);
      try {
        await openList(page);
        assert.deepEqual(await page.$$eval('#conteudo .toolbar button', (bs) => bs.map((b) => b.textContent)),
          ['Nova transferência', 'Imprimir relatório']);
        assert.deepEqual(await page.$$eval('#trTabela th', (ths) => ths.map((t) => t.textContent)), HEADINGS);
        assert.deepEqual(await tableRows(page, '#trTabela'), []);

        await openDialog(page);
        assert.equal(await page.textContent('.mv-v28-modal h2'), 'Nova transferência entre lojas');
        assert.deepEqual(await page.$$eval('.mv-v28-modal .formgrid label', (ls) => ls.map((l) => l.textContent)), LABELS);
        assert.deepEqual(await options(page, '#trOrigemUnidade'), ['Loja Centro', 'Loja Shopping']);
        assert.equal(await chosen(page, '#trOrigemUnidade'), 'Loja Centro');
        assert.equal(await chosen(page, '#trDestinoUnidade'), 'Loja Centro');
        assert.deepEqual(await options(page, '#trOrigemDeposito'), ['Depósito principal', 'Prateleira da loja']);
        assert.equal(await chosen(page, '#trOrigemDeposito'), 'Depósito principal');
        assert.equal(await chosen(page, '#trDestinoDeposito'), 'Depósito principal');
        const [first] = await asAdmin(sys.service, 'GET', '/produtos?unidade_id=1');
        assert.equal(await chosen(page, '#trProduto'), `${first.codigo} - ${first.nome}`);
        assert.equal(await page.inputValue('#trQuantidade'), '1');
        assert.equal(await page.isDisabled('#trEstoque'), true);
        assert.equal(await page.inputValue('#trObservacao'), '');
        assert.deepEqual(await items(page), [['Nenhum produto adicionado.']]);
        assert.deepEqual(await page.$$eval('.mv-v28-modal .modalfoot button', (bs) => bs.map((b) => b.textContent)),
          ['Cancelar', 'Confirmar transferência']);

        // Nothing to send yet.
        await page.click('#trConfirmar');
        await until(() => dialogs.length === 1);
        assert.equal(dialogs[0], 'Adicione pelo menos um produto.');

        // Coffee: 93 in the unit, shown whichever deposit; 2 then 3 make one item of 5.
        assert.equal(await stockShown(page, COFFEE), '93');
        await page.fill('#trQuantidade', '2');
        await page.click('text=Adicionar produto');
        await page.fill('#trQuantidade', '3');
        await page.click('text=Adicionar produto');
        assert.deepEqual(await items(page), [['Café torrado 500 g', '5', 'Remover']]);
        assert.equal(await page.inputValue('#trQuantidade'), '1');
        // Nothing as the quantity: refused.
        await page.fill('#trQuantidade', '0');
        await page.click('text=Adicionar produto');
        await until(() => dialogs.length === 2);
        assert.equal(dialogs[1], 'Informe produto e quantidade.');

        // Both sides the header's unit and its first deposit.
        await page.click('#trConfirmar');
        await until(() => dialogs.length === 3);
        assert.equal(dialogs[2], 'Origem e destino precisam ser diferentes.');
        assert.deepEqual(sent, []);

        // Loja Shopping as the destination; then the origin moved there and
        // back: the items stay, the stock shown follows the origin unit.
        await chooseUnit(page, 'destino', '2', SHOPPING);
        await chooseUnit(page, 'origem', '2', SHOPPING);
        assert.equal(await chosen(page, '#trProduto'), `${first.codigo} - ${first.nome}`);
        assert.equal(await stockShown(page, COFFEE), '145');
        assert.deepEqual(await items(page), [['Café torrado 500 g', '5', 'Remover']]);
        await chooseUnit(page, 'origem', '1', CENTRO);
        assert.equal(await stockShown(page, COFFEE), '93');

        // Milk 1,5 typed the Brazilian way, and a product added then removed.
        assert.equal(await stockShown(page, MILK), '8');
        await page.fill('#trQuantidade', '1,5');
        await page.click('text=Adicionar produto');
        await page.selectOption('#trProduto', '2');
        await page.click('text=Adicionar produto');
        assert.equal((await items(page)).length, 3);
        await page.locator('#trItensTabela tbody tr').nth(2).getByRole('button', { name: 'Remover' }).click();
        assert.deepEqual(await items(page), [['Café torrado 500 g', '5', 'Remover'], ['Leite integral 1 L', '1,5', 'Remover']]);

        await page.selectOption('#trDestinoDeposito', { label: 'Estoque reserva' });
        await page.fill('#trObservacao', '  Reposição do shopping  ');
        await saveScreenshot(page, 'transfer-dialog');
        await page.click('#trConfirmar');
        await until(() => dialogs.length === 4);
        assert.equal(dialogs[3], 'Transferência #1 concluída.');
        assert.deepEqual(sent, [{ path: '/transferencias', body: {
          origem_unidade_id: 1, destino_unidade_id: 2, origem_deposito_id: 1, destino_deposito_id: 4,
          observacao: 'Reposição do shopping',
          itens: [{ produto_id: 1, quantidade: 5 }, { produto_id: 9, quantidade: 1.5 }],
        } }]);
        await page.locator('#mv-modal-v28').waitFor({ state: 'detached' });

        // The list drawn again with the transfer.
        await page.waitForFunction(() => document.querySelectorAll('#trTabela tbody tr').length === 1, null,
          { timeout: 15000 });
        const [row] = await tableRows(page, '#trTabela');
        assert.match(row[1], SHOWN_TIME);
        assert.deepEqual([row[0], ...row.slice(2)],
          ['1', 'Loja Centro / Depósito principal', 'Loja Shopping / Estoque reserva', '2', 'Reposição do shopping']);
        await saveScreenshot(page, 'transfer-list');

        // Seen from Loja Shopping, the same transfer.
        await page.selectOption('#unitSel', '2');
        await openList(page);
        await page.waitForFunction(() => document.querySelectorAll('#trTabela tbody tr').length === 1, null,
          { timeout: 15000 });
        const [there] = await tableRows(page, '#trTabela');
        assert.deepEqual([there[0], there[2], there[3], there[4]],
          ['1', 'Loja Centro / Depósito principal', 'Loja Shopping / Estoque reserva', '2']);

        // The balances in the dialog, for each origin unit: coffee 93 - 5 and
        // 145 + 5, milk 8 - 1,5 and 8 + 1,5.
        await openDialog(page);
        assert.equal(await chosen(page, '#trOrigemUnidade'), 'Loja Shopping');
        assert.equal(await stockShown(page, COFFEE), '150');
        assert.equal(await stockShown(page, MILK), '9,5');
        await chooseUnit(page, 'origem', '1', CENTRO);
        assert.equal(await stockShown(page, COFFEE), '88');
        assert.equal(await stockShown(page, MILK), '6,5');
        await page.click('.mv-v28-modal .modalfoot >> text=Cancelar');
        await page.locator('#mv-modal-v28').waitFor({ state: 'detached' });
        assert.equal(await balance(1, COFFEE), 88);
        assert.equal(await balance(2, COFFEE), 150);
        const moves = await asAdmin(sys.service, 'GET',
          '/estoque-v28/movimentos?unidade_id=2&origem=TRANSFERENCIA&deposito_id=4');
        assert.deepEqual(moves.map((m) => [m.produto_id, m.tipo, m.quantidade, m.saldo_apos, m.referencia_id]).sort(),
          [[1, 'ENTRADA', 5, 84, 1], [9, 'ENTRADA', 1.5, 5.5, 1]]);

        // Printed as shown.
        await page.click('text=Imprimir relatório');
        await until(() => page.evaluate(() => window.mvPrinted === 1));
      } finally {
        await page.close();
      }
    });

  test('a stock keeper of Loja Shopping moves goods between its two deposits, and the service refuses more than there is',
    async () => {
      const { page, dialogs, sent } = await signedIn('estoquista', DEMO_PASSWORD);
      try {
        await openList(page);
        await openDialog(page);
        // Only the unit the user reaches is offered, on both sides.
        assert.deepEqual(await options(page, '#trOrigemUnidade'), ['Loja Shopping']);
        assert.deepEqual(await options(page, '#trDestinoUnidade'), ['Loja Shopping']);
        // A product with little stock may be added beyond it: the service decides.
        await page.selectOption('#trProduto', MILK);
        await page.fill('#trQuantidade', '100');
        await page.click('text=Adicionar produto');
        await page.selectOption('#trDestinoDeposito', { label: 'Estoque reserva' });
        await page.click('#trConfirmar');
        await until(() => dialogs.length === 1);
        // Milk in Loja Shopping's first deposit: the demo's 4 (the first test
        // moved milk into the other one).
        assert.equal(dialogs[0], 'Estoque insuficiente de Leite integral 1 L em Loja Shopping / Depósito principal: ' +
          'disponível 4.000.');
        // The dialog stays open with its item, the button usable again.
        assert.deepEqual(await items(page), [['Leite integral 1 L', '100', 'Remover']]);
        assert.equal(await page.isDisabled('#trConfirmar'), false);

        await page.click('#trItensTabela >> text=Remover');
        await page.selectOption('#trProduto', COFFEE);
        await page.fill('#trQuantidade', '2');
        await page.click('text=Adicionar produto');
        await page.click('#trConfirmar');
        await until(() => dialogs.length === 2);
        assert.match(dialogs[1], /^Transferência #\d+ concluída\.$/);
        assert.deepEqual(sent[1].body, { origem_unidade_id: 2, destino_unidade_id: 2, origem_deposito_id: 3,
          destino_deposito_id: 4, observacao: '', itens: [{ produto_id: 1, quantidade: 2 }] });
        await page.waitForFunction((id) => Array.from(document.querySelectorAll('#trTabela tbody tr'))
          .some((tr) => tr.cells[0].textContent === id), dialogs[1].match(/\d+/)[0], { timeout: 15000 });
        const row = (await tableRows(page, '#trTabela'))[0];
        assert.deepEqual(row.slice(2), ['Loja Shopping / Depósito principal', 'Loja Shopping / Estoque reserva', '1', '']);
      } finally {
        await page.close();
      }
    });

  test('a list the user may not read leaves a notice', async () => {
    const { page } = await signedIn('financeiro', DEMO_PASSWORD);
    try {
      await page.evaluate(() => transferencias('Transferência entre Lojas'));
      await page.locator('#conteudo .notice').waitFor();
      assert.equal(await page.$('#trTabela'), null);
    } finally {
      await page.close();
    }
  });
});
