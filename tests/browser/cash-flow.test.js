// "Fluxo de Caixa" in the browser, against the real agent and service: the
// month's realised flow of accounts the test settles through the service,
// the projected flow with and without the overdue ones (and what each sends),
// a negative balance in money format, and a load the service refuses.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import { NBSP, asAdmin, freshPage, signIn, openTill } from './lib/client.js';
import { shopDay, shownDay } from './lib/finance.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD, runInDatabase } from './lib/system.js';

const sys = systemWithBrowser();
const HEADINGS = ['Data', 'Tipo', 'Descrição', 'Valor'];
// Demo contacts: client 1 is Ana Souza, supplier 9 Distribuidora Alimentos SP.
const ANA = 1;
const DISTRIBUIDORA = 9;

// Days on the shop's calendar (São Paulo), as the service and the screens
// count them.
const today = shopDay(0);
// Forty days back is always in an earlier month: overdue.
const overdueDay = shopDay(-40);
let madeOnce = null;

// Loja Centro's accounts for this month, made once (the fixture's service is
// up only once its hook has run):
// - a receivable of 150.00 due today, 100.00 received with 0.50 of interest;
// - a payable of 320.75 due today, paid in full;
// - a payable of 80.00 due today, open;
// - a receivable of 40.00 due forty days ago, open.
function makeAccounts() {
  madeOnce ??= (async () => {
    // The demo's sales of the last week are money in too: out of sight, so
    // the month holds only what this file makes.
    runInDatabase(sys.service, "UPDATE vendas SET status = 'CANCELADA'");
    const conta = (body) => asAdmin(sys.service, 'POST', '/financeiro-v28/contas', { unidade_id: 1, ...body });
    const sale = await conta({ tipo: 'RECEITA', descricao: 'Venda a prazo', valor: 150, vencimento: today, cliente_id: ANA });
    const rent = await conta({ tipo: 'DESPESA', descricao: 'Aluguel da loja', valor: 320.75, vencimento: today,
      fornecedor_id: DISTRIBUIDORA });
    await conta({ tipo: 'DESPESA', descricao: 'Energia', valor: 80, vencimento: today });
    await conta({ tipo: 'RECEITA', descricao: 'Mensalidade', valor: 40, vencimento: overdueDay, cliente_id: ANA });
    await asAdmin(sys.service, 'POST', `/financeiro-v28/contas/${sale.id}/baixa-parcial`,
      { principal: 100, juros: 0.5, desconto: 0, observacao: '' });
    await asAdmin(sys.service, 'POST', `/financeiro-v28/contas/${rent.id}/quitar`,
      { valor_pago: 320.75, juros: 0, desconto: 0, observacao: '' });
  })();
  return madeOnce;
}

// A signed-in page that records the query of every cash-flow request.
async function signedIn() {
  await makeAccounts();
  const page = await freshPage(sys.browser);
  const queries = [];
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.pathname === '/fluxo-v28') queries.push(url.search);
  });
  await signIn(page, 'admin', ADMIN_PASSWORD);
  return { page, queries };
}

// The first rows come with the totals, the others once those are painted:
// waits until the table holds every entry.
async function shown(page) {
  await page.waitForFunction(() => document.querySelectorAll('#fcResultado tbody tr').length ===
    Number($id('fcResultado').getAttribute('data-linhas')), null, { timeout: 15000 });
  return page.evaluate(() => ({
    totals: document.querySelector('#fcResultado .mv-fc-totais').textContent,
    headings: Array.from(document.querySelectorAll('#fcResultado th')).map((th) => th.textContent),
    rows: Array.from(document.querySelectorAll('#fcResultado tbody tr'))
      .map((tr) => Array.from(tr.cells).map((c) => c.textContent)),
  }));
}

// "Aplicar" with the toolbar as it is, until the new result is drawn.
async function apply(page) {
  await page.evaluate(() => { $id('fcResultado').innerHTML = ''; });
  await page.locator('.toolbar').getByRole('button', { name: 'Aplicar' }).click();
  await page.locator('#fcResultado .mv-fc-totais').waitFor();
}

// Money as moneyBR writes it: a no-break space after "R$".
const money = (text) => text.replace(/R\$ /g, `R$${NBSP}`);

describe('the cash flow of a month', () => {
  test('the money counter sales took comes in by day and payment form; a sale on account brings none yet', async () => {
    const { page } = await signedIn();
    try {
      // At Loja Shopping today: 2 coffees by PIX (37,80), one in cash
      // (18,90, 20,00 received), one on account to Ana (18,90, owed).
      await openTill(sys.service, 2, 3);
      const sale = (body) => asAdmin(sys.service, 'POST', '/vendas', { unidade_id: 2, deposito_id: 3,
        caixa_terminal_id: 3, ...body });
      await sale({ forma_pagamento: 'PIX', itens: [{ produto_id: 1, quantidade: 2 }] });
      await sale({ forma_pagamento: 'DINHEIRO', valor_recebido: 20, itens: [{ produto_id: 1, quantidade: 1 }] });
      await sale({ forma_pagamento: 'PRAZO', cliente_id: ANA, itens: [{ produto_id: 1, quantidade: 1 }] });
      await page.selectOption('#unitSel', '2');
      await page.evaluate(() => abrir('fluxo', 'Fluxo de caixa'));
      await page.locator('#fcResultado .mv-fc-totais').waitFor();
      // 18,90 + 37,80 = 56,70 in.
      assert.deepEqual(await shown(page), {
        totals: money('REALIZADO — Entradas: R$ 56,70 | Saídas: R$ 0,00 | Saldo: R$ 56,70'),
        headings: HEADINGS,
        rows: [
          [shownDay(today), 'ENTRADA', 'Vendas em dinheiro (1)', money('R$ 18,90')],
          [shownDay(today), 'ENTRADA', 'Vendas no PIX (1)', money('R$ 37,80')],
        ],
      });
    } finally {
      await page.close();
    }
  });

  test('opens on the realised flow of the current month, and the same month chosen by its days', async () => {
    const { page, queries } = await signedIn();
    try {
      await page.evaluate(() => abrir('fluxo', 'Fluxo de caixa'));
      await page.locator('#fcResultado .mv-fc-totais').waitFor();
      assert.equal(await page.textContent('.titlebar h1'), 'Fluxo de Caixa');
      assert.deepEqual(queries, ['?unidade_id=1&data_ini=&data_fim=&modo=REALIZADO&incluir_vencidos=true']);
      assert.deepEqual(await page.$$eval('.toolbar label', (ls) => ls.map((l) => l.textContent.trim())),
        ['De', 'Até', 'Modo', 'Incluir vencidos']);
      assert.deepEqual(await page.$$eval('#fcModo option', (os) => os.map((o) => o.value)), ['REALIZADO', 'PROJETADO']);
      assert.equal(await page.isChecked('#fcVencidos'), true);
      assert.deepEqual(await page.$$eval('.toolbar .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Aplicar', 'btn primary'], ['Imprimir relatório', 'btn']]);

      // 100.00 + 0.50 received; 320.75 paid: 100.50 - 320.75 = -220.25.
      const realised = {
        totals: money('REALIZADO — Entradas: R$ 100,50 | Saídas: R$ 320,75 | Saldo: -R$ 220,25'),
        headings: HEADINGS,
        rows: [
          [shownDay(today), 'ENTRADA', 'Venda a prazo - Ana Souza', money('R$ 100,50')],
          [shownDay(today), 'SAÍDA', 'Aluguel da loja - Distribuidora Alimentos SP', money('R$ 320,75')],
        ],
      };
      assert.deepEqual(await shown(page), realised);
      await saveScreenshot(page, 'cash-flow');

      const first = `${today.slice(0, 8)}01`;
      const d = new Date(`${first}T12:00:00Z`);
      d.setUTCMonth(d.getUTCMonth() + 1, 0);
      const last = d.toISOString().slice(0, 10);
      await page.fill('#fcDataIni', first);
      await page.fill('#fcDataFim', last);
      await apply(page);
      assert.equal(queries.at(-1), `?unidade_id=1&data_ini=${first}&data_fim=${last}&modo=REALIZADO&incluir_vencidos=true`);
      assert.deepEqual(await shown(page), realised);
    } finally {
      await page.close();
    }
  });

  test('projected: the open balances by due date, the overdue one only while "Incluir vencidos" is ticked', async () => {
    const { page, queries } = await signedIn();
    try {
      await page.evaluate(() => abrir('fluxo', 'Fluxo de caixa'));
      await page.locator('#fcResultado .mv-fc-totais').waitFor();
      await page.selectOption('#fcModo', 'PROJETADO');
      await apply(page);
      assert.equal(queries.at(-1), '?unidade_id=1&data_ini=&data_fim=&modo=PROJETADO&incluir_vencidos=true');
      // 50.00 still to come of the sale and the overdue 40.00; 80.00 to pay.
      assert.deepEqual(await shown(page), {
        totals: money('PROJETADO — Entradas: R$ 90,00 | Saídas: R$ 80,00 | Saldo: R$ 10,00'),
        headings: HEADINGS,
        rows: [
          [shownDay(overdueDay), 'ENTRADA', 'Mensalidade - Ana Souza', money('R$ 40,00')],
          [shownDay(today), 'ENTRADA', 'Venda a prazo - Ana Souza', money('R$ 50,00')],
          [shownDay(today), 'SAÍDA', 'Energia', money('R$ 80,00')],
        ],
      });

      await page.uncheck('#fcVencidos');
      await apply(page);
      assert.equal(queries.at(-1), '?unidade_id=1&data_ini=&data_fim=&modo=PROJETADO&incluir_vencidos=false');
      assert.deepEqual(await shown(page), {
        totals: money('PROJETADO — Entradas: R$ 50,00 | Saídas: R$ 80,00 | Saldo: -R$ 30,00'),
        headings: HEADINGS,
        rows: [
          [shownDay(today), 'ENTRADA', 'Venda a prazo - Ana Souza', money('R$ 50,00')],
          [shownDay(today), 'SAÍDA', 'Energia', money('R$ 80,00')],
        ],
      });
    } finally {
      await page.close();
    }
  });

  test('a long list comes whole, and is printed whole even when printing starts with its first rows', async () => {
    // 65 receivables of 1.00 in a month of their own, June 2031.
    for (let i = 1; i <= 65; i++) {
      await asAdmin(sys.service, 'POST', '/financeiro-v28/contas',
        { unidade_id: 1, tipo: 'RECEITA', descricao: `Parcela ${i}`, valor: 1, vencimento: '2031-06-10' });
    }
    const { page } = await signedIn();
    try {
      await page.evaluate(() => abrir('fluxo', 'Fluxo de caixa'));
      await page.locator('#fcResultado .mv-fc-totais').waitFor();
      await page.evaluate(() => {
        window.mvRowsPrinted = [];
        window.print = () => { window.mvRowsPrinted.push(document.querySelectorAll('#fcResultado tbody tr').length); };
      });
      await page.fill('#fcDataIni', '2031-06-01');
      await page.fill('#fcDataFim', '2031-06-30');
      await page.selectOption('#fcModo', 'PROJETADO');
      await page.uncheck('#fcVencidos');
      // The load and the print in one task: no frame is painted between them,
      // so only the first rows are in the table when printing starts.
      const [drawnFirst, printed] = await page.evaluate(async () => {
        await carregarFluxoV28();
        const first = document.querySelectorAll('#fcResultado tbody tr').length;
        Array.from(document.querySelectorAll('.toolbar .btn')).find((b) => b.textContent === 'Imprimir relatório').click();
        return [first, window.mvRowsPrinted];
      });
      assert.equal(drawnFirst, 60);
      assert.deepEqual(printed, [65]);
      const list = await shown(page);
      assert.equal(list.totals, money('PROJETADO — Entradas: R$ 65,00 | Saídas: R$ 0,00 | Saldo: R$ 65,00'));
      assert.equal(list.rows.length, 65);
      assert.deepEqual(list.rows[0], ['10/06/2031', 'ENTRADA', 'Parcela 1', money('R$ 1,00')]);
      assert.deepEqual(list.rows[64], ['10/06/2031', 'ENTRADA', 'Parcela 65', money('R$ 1,00')]);
    } finally {
      await page.close();
    }
  });

  test('a load the service refuses leaves the title bar and its message', async () => {
    const { page } = await signedIn();
    try {
      await page.evaluate(() => abrir('fluxo', 'Fluxo de caixa'));
      await page.locator('#fcResultado .mv-fc-totais').waitFor();
      await page.fill('#fcDataIni', '2026-03-02');
      await page.fill('#fcDataFim', '2026-03-01');
      await page.locator('.toolbar').getByRole('button', { name: 'Aplicar' }).click();
      await page.locator('.notice').waitFor();
      assert.equal(await page.textContent('.titlebar h1'), 'Fluxo de Caixa');
      assert.equal(await page.textContent('.notice'),
        'A data inicial do fluxo de caixa não pode ser posterior à data final.');
      assert.equal(await page.locator('#fcResultado').count(), 0);
    } finally {
      await page.close();
    }
  });
});
