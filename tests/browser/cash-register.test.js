// The cash register and its history in the browser, against the real agent
// and service: a cashier's whole day, the forms' edge cases, the terminal
// chosen per unit, a unit without terminals, and a history that cannot load.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import { asAdmin, createUser, freshPage, NBSP, postSale, signIn, until } from './lib/client.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD, DEMO_PASSWORD } from './lib/system.js';

const brl = (text) => `R$${NBSP}${text}`;
// A stored time as the screens show it, on the shop's clock.
const SHOWN_TIME = /^\d\d\/\d\d\/\d{4} \d\d:\d\d$/;

const sys = systemWithBrowser();

// A signed-in page that records the dialogs it shows (confirms are accepted
// unless `declineConfirm` is set) and the bodies it posts under /caixa/.
async function signedIn(usuario, senha) {
  const page = await freshPage(sys.browser);
  const dialogs = [];
  const posts = [];
  const state = { page, dialogs, posts, declineConfirm: false };
  page.on('dialog', (d) => {
    dialogs.push(`${d.type()}: ${d.message()}`);
    if (d.type() === 'confirm' && state.declineConfirm) d.dismiss(); else d.accept();
  });
  page.on('request', (r) => {
    const path = new URL(r.url()).pathname;
    if (r.method() === 'POST' && path.startsWith('/caixa/')) posts.push([path, JSON.parse(r.postData())]);
  });
  await signIn(page, usuario, senha);
  return state;
}

async function openCashScreen(page) {
  await page.evaluate(() => abrir('caixa', 'Caixa'));
  await page.locator('#cxResumo > *').first().waitFor();
}

// The amount shown next to a label in the open till's cards.
function line(page, label) {
  return page.locator('#cxResumo .mv-cx-line', { hasText: label }).locator('b');
}

async function untilText(locator, expected) {
  await until(async () => (await locator.count()) > 0 && (await locator.first().textContent()) === expected);
}

async function summaryFromService(terminal, unit = 1) {
  return asAdmin(sys.service, 'GET',
    `/caixa/resumo?unidade_id=${unit}&caixa_terminal_id=${terminal}`);
}

async function tableRows(page, selector) {
  return page.$$eval(`${selector} tbody tr`, (rows) => rows.map((r) => Array.from(r.cells).map((c) => c.textContent)));
}

describe('a day at the till', () => {
  test('the demo cashier opens, sells, supplies, withdraws, closes, and finds the shift in the history', async () => {
    const coffee = (await asAdmin(sys.service, 'GET', '/produtos?unidade_id=1'))
      .find((p) => p.id === 1);
    // The figures below are worked out from this price.
    assert.deepEqual([coffee.nome, coffee.preco], ['Café torrado 500 g', 18.9]);
    const { page, dialogs, posts } = await signedIn('caixa', DEMO_PASSWORD);
    try {
      await openCashScreen(page);
      assert.equal(await page.textContent('.titlebar h1'), 'Caixa');
      assert.deepEqual(await page.$$eval('#cxTerminal option', (os) => os.map((o) => o.textContent)), ['Caixa 1', 'Caixa 2']);
      assert.equal(await page.textContent('#cxResumo .mv-panel h3'), 'Caixa 1 está fechado.');
      assert.equal(await page.inputValue('#cxAbertura'), '0,00');

      await page.fill('#cxAbertura', '150');
      await page.getByRole('button', { name: 'Abrir Caixa 1' }).click();
      await page.locator('#cxResumo .grid3').waitFor();
      assert.deepEqual(posts.shift(), ['/caixa/abrir', { unidade_id: 1, caixa_terminal_id: 1, valor_abertura: 150 }]);
      const heading = await page.textContent('#cxResumo .grid3 .card h3');
      assert.match(heading, /^Caixa 1 — Caixa #\d+ ABERTO$/);
      const shiftId = Number(heading.match(/#(\d+)/)[1]);
      assert.match(await page.locator('#cxResumo .mv-cx-value').first().textContent(), SHOWN_TIME);
      assert.equal(await page.locator('#cxResumo .mv-cx-value').nth(1).textContent(), brl('150,00'));

      // Two sales at this till through the page's own api(): two coffees in
      // cash (37,80, paid with 50,00), and one by PIX (18,90).
      const twoCoffees = [{ produto_id: coffee.id, quantidade: 2 }];
      const cashSale = await postSale(page, { unidade_id: 1, caixa_terminal_id: 1, forma_pagamento: 'DINHEIRO',
        valor_recebido: 50, itens: twoCoffees });
      assert.equal(cashSale.troco, 12.2);
      await postSale(page, { unidade_id: 1, caixa_terminal_id: 1, forma_pagamento: 'PIX',
        itens: [{ produto_id: coffee.id, quantidade: 1 }] });
      await page.getByRole('button', { name: 'Atualizar' }).click();
      await untilText(line(page, 'Dinheiro:'), brl('37,80'));
      assert.equal(await line(page, 'PIX:').textContent(), brl('18,90'));
      assert.equal(await line(page, 'Cartão:').textContent(), brl('0,00'));
      assert.equal(await line(page, 'Prazo:').textContent(), brl('0,00'));
      assert.equal(await line(page, 'Total:').textContent(), brl('56,70'));

      const supplyThenWithdrawal = [
        { button: 'Registrar suprimento', descricao: '  <b>Troco</b>  ', valor: '40', line: 'Suprimentos:',
          shown: brl('40,00'), sent: { tipo: 'SUPRIMENTO', descricao: '<b>Troco</b>', valor: 40 } },
        { button: 'Registrar sangria', descricao: 'Depósito no banco', valor: '25.5', line: 'Sangrias:',
          shown: brl('25,50'), sent: { tipo: 'SANGRIA', descricao: 'Depósito no banco', valor: 25.5 } },
      ];
      for (const move of supplyThenWithdrawal) {
        await page.getByRole('button', { name: move.button }).click();
        assert.equal(await page.textContent('#mv-modal-v28 h2'), move.button);
        await page.fill('#cxMovDescricao', move.descricao);
        await page.fill('#cxMovValor', move.valor);
        await page.locator('#mv-modal-v28').getByRole('button', { name: 'Confirmar' }).click();
        await page.locator('#mv-modal-v28').waitFor({ state: 'detached' });
        await untilText(line(page, move.line), move.shown);
        assert.deepEqual(posts.shift(), ['/caixa/movimento', { caixa_id: shiftId, ...move.sent }]);
      }

      // 150,00 opening + 37,80 cash sales + 40,00 supply − 25,50 withdrawal.
      assert.equal(await page.textContent('#cxEsperado'), brl('202,30'));
      assert.equal(await page.inputValue('#cxContado'), '202,30');
      const moves = await tableRows(page, '#cxResumo');
      assert.deepEqual(moves.map((r) => [r[0], r[1], r[2], r[4]]), [
        ['SUPRIMENTO', '<b>Troco</b>', brl('40,00'), 'Carlos Pereira'],
        ['SANGRIA', 'Depósito no banco', brl('25,50'), 'Carlos Pereira'],
      ]);
      assert.match(moves[0][3], SHOWN_TIME);
      assert.deepEqual(await page.$$eval('#cxResumo .neg-table th', (ths) => ths.map((t) => t.textContent)),
        ['Tipo', 'Descrição', 'Valor', 'Data', 'Usuário']);
      await saveScreenshot(page, 'cash-register-open');

      await page.fill('#cxContado', '200');
      await page.getByRole('button', { name: 'Fechar Caixa 1' }).click();
      await page.locator('#cxAbertura').waitFor();
      assert.deepEqual(dialogs, ['confirm: Confirmar fechamento deste caixa?']);
      assert.deepEqual(posts.shift(), ['/caixa/fechar', { caixa_id: shiftId, valor_fechamento: 200 }]);
      assert.equal(await page.textContent('#cxResumo .mv-panel h3'), 'Caixa 1 está fechado.');
      assert.equal((await summaryFromService(1)).status, 'FECHADO');

      await page.evaluate(() => abrir('histcaixa', 'Histórico de caixas'));
      await page.locator('.neg-table').waitFor();
      assert.equal(await page.textContent('.titlebar h1'), 'Histórico de caixas');
      assert.deepEqual(await page.$$eval('.neg-table th', (ths) => ths.map((t) => t.textContent)),
        ['Caixa', 'Abertura', 'Fechamento', 'Inicial', 'Final', 'Vendas', 'Dinheiro', 'PIX', 'Cartão', 'Prazo', 'Status', 'Usuário']);
      const [newest] = await tableRows(page, '#conteudo');
      assert.equal(newest[0], String(shiftId));
      assert.match(newest[1], SHOWN_TIME);
      assert.match(newest[2], SHOWN_TIME);
      assert.deepEqual(newest.slice(3), [brl('150,00'), brl('200,00'), brl('56,70'), brl('37,80'),
        brl('18,90'), brl('0,00'), brl('0,00'), 'FECHADO', 'Carlos Pereira']);
      assert.deepEqual(await page.$$eval('.toolbar .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Atualizar', 'btn'], ['Imprimir relatório', 'btn primary']]);
      await saveScreenshot(page, 'cash-history');
      assert.deepEqual(posts, []);
    } finally {
      await page.close();
    }
  });
});

describe('the forms\' edge cases', () => {
  test('an empty opening sends 0, the count starts at the expected cash, an empty withdrawal is refused, a declined close sends nothing', async () => {
    const state = await signedIn('admin', ADMIN_PASSWORD);
    const { page, dialogs, posts } = state;
    try {
      await openCashScreen(page);
      await page.selectOption('#cxTerminal', '2');
      await untilText(page.locator('#cxResumo .mv-panel h3'), 'Caixa 2 está fechado.');
      assert.equal(await page.evaluate(() => _cxTerminalId), 2);

      // Nothing is open yet: the movement and closing functions do nothing.
      await page.evaluate(() => { movCaixaV28('SANGRIA'); return fecharCaixaV28(); });
      assert.equal(await page.locator('#mv-modal-v28').count(), 0);
      assert.deepEqual(dialogs, []);

      await page.fill('#cxAbertura', '');
      await page.getByRole('button', { name: 'Abrir Caixa 2' }).click();
      await page.locator('#cxResumo .grid3').waitFor();
      assert.deepEqual(posts.shift(), ['/caixa/abrir', { unidade_id: 1, caixa_terminal_id: 2, valor_abertura: 0 }]);
      assert.equal(await page.inputValue('#cxContado'), '0,00');

      await page.getByRole('button', { name: 'Registrar suprimento' }).click();
      await page.fill('#cxMovValor', '150');
      await page.locator('#mv-modal-v28').getByRole('button', { name: 'Confirmar' }).click();
      await untilText(line(page, 'Suprimentos:'), brl('150,00'));
      assert.equal(await page.inputValue('#cxContado'), '150,00');
      const shiftId = posts.shift()[1].caixa_id;

      await page.getByRole('button', { name: 'Registrar sangria' }).click();
      await page.locator('#mv-modal-v28').getByRole('button', { name: 'Confirmar' }).click();
      await until(() => dialogs.length === 1);
      assert.deepEqual(dialogs, ['alert: O valor deve ser maior que zero.']);
      assert.deepEqual(posts.shift(), ['/caixa/movimento', { caixa_id: shiftId, tipo: 'SANGRIA', descricao: '', valor: 0 }]);
      assert.equal(await page.textContent('#mv-modal-v28 h2'), 'Registrar sangria', 'the modal stays open');
      assert.equal(await page.locator('#cxMovBtn').isEnabled(), true);
      await page.locator('#mv-modal-v28').getByRole('button', { name: 'Cancelar' }).click();
      assert.equal(await page.locator('#mv-modal-v28').count(), 0);

      state.declineConfirm = true;
      await page.getByRole('button', { name: 'Fechar Caixa 2' }).click();
      await until(() => dialogs.length === 2);
      assert.equal(dialogs[1], 'confirm: Confirmar fechamento deste caixa?');
      // A round trip through the page lets a post that followed the answer show up.
      await page.evaluate(() => api('/me'));
      assert.deepEqual(posts, []);
      const after = await summaryFromService(2);
      assert.equal(after.status, 'ABERTO');
      assert.equal(after.sangrias, 0);

      // A refused close keeps the till on screen and says why.
      await asAdmin(sys.service, 'POST', '/caixa/fechar',
        { caixa_id: shiftId, valor_fechamento: 150 });
      state.declineConfirm = false;
      await page.getByRole('button', { name: 'Fechar Caixa 2' }).click();
      await until(() => dialogs.length === 4);
      assert.equal(dialogs[3], 'alert: Este caixa já está fechado.');
      assert.equal(await page.locator('#cxFecharBtn').isEnabled(), true);
    } finally {
      await page.close();
    }
  });

  test('opening a till someone else opened meanwhile shows the service\'s refusal', async () => {
    const { page, dialogs } = await signedIn('admin', ADMIN_PASSWORD);
    try {
      await page.evaluate(() => { unidadeId = 2; });
      await openCashScreen(page);
      await asAdmin(sys.service, 'POST', '/caixa/abrir',
        { unidade_id: 2, caixa_terminal_id: 3, valor_abertura: 10 });
      await page.getByRole('button', { name: 'Abrir Caixa 1' }).click();
      await until(() => dialogs.length === 1);
      assert.deepEqual(dialogs, ['alert: O caixa Caixa 1 já está aberto.']);
      await page.getByRole('button', { name: 'Atualizar' }).click();
      await page.locator('#cxResumo .grid3').waitFor();
    } finally {
      await page.close();
    }
  });
});

describe('terminals and units', () => {
  test('the chosen terminal stays while the unit lists it; another unit starts at its first terminal', async () => {
    const { page } = await signedIn('admin', ADMIN_PASSWORD);
    const asked = [];
    page.on('request', (r) => {
      const url = new URL(r.url());
      if (url.pathname === '/caixa/resumo') asked.push(url.search);
    });
    try {
      await openCashScreen(page);
      await page.selectOption('#cxTerminal', '2');
      await page.evaluate(() => abrir('caixa', 'Controle de caixa'));
      await until(() => asked.length === 3);
      assert.equal(await page.inputValue('#cxTerminal'), '2');
      assert.equal(await page.textContent('.titlebar h1'), 'Caixa');

      await page.evaluate(() => { unidadeId = 2; return caixa(); });
      await until(() => asked.length === 4);
      assert.deepEqual(await page.$$eval('#cxTerminal option', (os) => os.map((o) => [o.value, o.textContent])), [['3', 'Caixa 1']]);
      assert.equal(await page.evaluate(() => _cxTerminalId), 3);
      assert.deepEqual(asked, ['?unidade_id=1&caixa_terminal_id=1', '?unidade_id=1&caixa_terminal_id=2',
        '?unidade_id=1&caixa_terminal_id=2', '?unidade_id=2&caixa_terminal_id=3']);
      assert.equal(await page.textContent('.titleunit'), 'Unidade: Loja Shopping');
    } finally {
      await page.close();
    }
  });

  test('a unit without terminals shows only the notice that points to the structure screen', async () => {
    // No store can be created through the service yet; an id with no
    // terminals gets an empty list from it, which is what this screen reads.
    assert.deepEqual(await asAdmin(sys.service, 'GET', '/caixas-terminais?unidade_id=99'), []);
    const { page } = await signedIn('admin', ADMIN_PASSWORD);
    try {
      await openCashScreen(page);
      await page.evaluate(() => { unidades.push({ id: 99, nome: 'Loja Nova' }); unidadeId = 99; return caixa(); });
      assert.equal(await page.innerHTML('#conteudo .notice'),
        '<b>Nenhum caixa/terminal cadastrado nesta loja.</b><br>Cadastre um terminal em Administração → Lojas, Estoques e Caixas.');
      assert.equal(await page.textContent('.titlebar h1'), 'Caixa');
      assert.deepEqual(await page.$$eval('#conteudo > *', (els) => els.map((e) => e.className)), ['titlebar', 'notice']);
    } finally {
      await page.close();
    }
  });
});

describe('the history', () => {
  test('a history the service refuses shows its message under the title bar; Atualizar uses the default title', async () => {
    const seller = await createUser(sys.service, { perfil: 'VENDEDOR', allowed: ['pdv_vender'] });
    const { page } = await signedIn(seller.usuario, seller.senha);
    try {
      await page.evaluate(() => historicoCaixas('Histórico de caixas'));
      assert.equal(await page.textContent('.titlebar h1'), 'Histórico de caixas');
      assert.equal(await page.textContent('#conteudo .notice'), 'Você não tem permissão para esta ação.');
    } finally {
      await page.close();
    }

    const admin = await signedIn('admin', ADMIN_PASSWORD);
    try {
      await admin.page.evaluate(() => historicoCaixas('Histórico de caixas'));
      await admin.page.getByRole('button', { name: 'Atualizar' }).click();
      await untilText(admin.page.locator('.titlebar h1'), 'Histórico de Caixas');
      const rows = await tableRows(admin.page, '#conteudo');
      assert.ok(rows.length >= 2);
      const ids = rows.map((r) => Number(r[0]));
      assert.deepEqual(ids, [...ids].sort((a, b) => b - a), 'newest first');
    } finally {
      await admin.page.close();
    }
  });
});
