// "Financeiro", "Contas vencidas" and the recurring entries in the browser,
// against the real agent and service: the five totals of accounts the test
// makes, the combined list newest first with its selection kept across
// filters and gone after a delete, the actions on the selected entry, a new
// entry landing on "Contas a Pagar", the overdue list, and the recurrence
// prompt. Due dates are counted from today (UTC).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import { NBSP, asAdmin, countPrints, createUser, freshPage, signIn, until } from './lib/client.js';
import { recordFinanceRequests, redrawn, shopDay as day, shopMonth as month, shownDay as br, utcDay } from './lib/finance.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD, runInDatabase } from './lib/system.js';

const sys = systemWithBrowser();
const brl = (text) => `R$${NBSP}${text}`;
const SELECTED = 'rgb(238, 245, 255)';

function account(body) {
  return asAdmin(sys.service, 'POST', '/financeiro-v28/contas', { unidade_id: 1, vencimento: day(20), ...body });
}

function settle(id, body) {
  return body.principal === undefined
    ? asAdmin(sys.service, 'POST', `/financeiro-v28/contas/${id}/quitar`, { valor_pago: 1, ...body })
    : asAdmin(sys.service, 'POST', `/financeiro-v28/contas/${id}/baixa-parcial`, body);
}

// A signed-in page that records its dialogs and answers them from `answers`
// (a confirmation true or false, a prompt's text or null to dismiss it; with
// none queued, yes and the prompt's own value), its changes to the finance
// service and its list requests.
async function signedIn(usuario = 'admin', senha = ADMIN_PASSWORD) {
  const page = await freshPage(sys.browser);
  const dialogs = [];
  const answers = [];
  page.on('dialog', (d) => {
    dialogs.push(d.type() === 'prompt' ? `prompt: ${d.message()} [${d.defaultValue()}]` : `${d.type()}: ${d.message()}`);
    const answer = answers.length ? answers.shift() : undefined;
    if (answer === false || answer === null) d.dismiss();
    else if (typeof answer === 'string') d.accept(answer);
    else if (d.type() === 'prompt') d.accept(d.defaultValue());
    else d.accept();
  });
  const { sent, lists } = recordFinanceRequests(page);
  await signIn(page, usuario, senha);
  await countPrints(page);
  return { page, dialogs, answers, sent, lists };
}

// The lists draw their first rows, then the others once those are painted;
// the table is marked data-inteira once it holds them all.
const overviewRedrawn = (page, action) => redrawn(page, '#foTabela[data-inteira]', action);
const listRedrawn = (page, action) => redrawn(page, '#finTabela .neg-table[data-inteira]', action);

function openOverview(page) {
  return overviewRedrawn(page, () => page.evaluate(() => abrir('financeiro', 'Resumo financeiro')));
}

async function search(page, text) {
  await page.fill('#foBusca', text);
  await overviewRedrawn(page, () => page.locator('.toolbar').getByRole('button', { name: 'Buscar' }).click());
}

function rows(page) {
  return page.$$eval('#foTabela tbody tr', (trs) => trs.map((tr) => Array.from(tr.cells).map((c) => c.textContent)));
}

// Id → [mark, background] of the rows shown.
function marks(page) {
  return page.$$eval('#foTabela tbody tr', (trs) => trs.map((tr) => [Number(tr.cells[1].textContent), tr.cells[0].textContent,
    getComputedStyle(tr).backgroundColor]));
}

function cards(page) {
  return page.$$eval('#conteudo .card.stat', (cs) => cs.map((c) => [c.querySelector('.metricLabel').textContent,
    c.querySelector('.metric').textContent, c.querySelector('.metric').className]));
}

function action(page, label) {
  return page.locator('.mv-fin-acoes').getByRole('button', { name: label, exact: true }).click();
}

const modal = (page) => page.locator('#mv-modal-v28');

describe('the overview', () => {
  test('the five totals of Loja Shopping\'s accounts, worked by hand; the realised balance red below zero, green at zero', async () => {
    // The demo's sales at Loja Shopping are money in too: out of sight, so
    // the totals are those of the accounts made here.
    runInDatabase(sys.service, "UPDATE vendas SET status = 'CANCELADA' WHERE unidade_id = 2");
    const shop = (body) => account({ unidade_id: 2, ...body });
    // Receivables: 300 of which 120 received; 50 received with 2,50 interest
    // and 0,50 discount (52 paid); 80 cancelled (left out).
    const r1 = await shop({ tipo: 'RECEITA', descricao: 'Venda a prazo', valor: 300 });
    await settle(r1.id, { principal: 120 });
    const r2 = await shop({ tipo: 'RECEITA', descricao: 'Serviço de entrega', valor: 50 });
    await settle(r2.id, { juros: 2.5, desconto: 0.5 });
    const r3 = await shop({ tipo: 'RECEITA', descricao: 'Pedido desistido', valor: 80 });
    await asAdmin(sys.service, 'POST', `/financeiro-v28/contas/${r3.id}/cancelar`);
    // Payables: 200 open, 400 paid.
    await shop({ tipo: 'DESPESA', descricao: 'Energia', valor: 200 });
    const d2 = await shop({ tipo: 'DESPESA', descricao: 'Aluguel', valor: 400 });
    await settle(d2.id, {});

    const { page, lists } = await signedIn();
    try {
      await page.selectOption('#unitSel', '2');
      await openOverview(page);
      assert.equal(await page.textContent('.titlebar h1'), 'Financeiro');
      // 172 received − 400 paid = −228.
      assert.deepEqual(await cards(page), [
        ['Receitas pagas', brl('172,00'), 'metric green'], ['A receber', brl('180,00'), 'metric blue'],
        ['Despesas pagas', brl('400,00'), 'metric red'], ['A pagar', brl('200,00'), 'metric mv-fin-orange'],
        ['Saldo realizado', `-${brl('228,00')}`, 'metric red']]);
      assert.deepEqual(lists, ['?unidade_id=2&tipo=RECEITA&status=TODOS&busca=', '?unidade_id=2&tipo=DESPESA&status=TODOS&busca=']);
      assert.equal(await page.getAttribute('#foBusca', 'placeholder'), 'Buscar');
      assert.deepEqual(await page.$$eval('#foTipo option', (os) => os.map((o) => o.value)), ['TODOS', 'RECEITA', 'DESPESA']);
      assert.deepEqual(await page.$$eval('#foStatus option', (os) => os.map((o) => o.value)),
        ['TODOS', 'ABERTO', 'PARCIAL', 'PAGO', 'CANCELADO']);
      assert.deepEqual(await page.$$eval('.mv-fin-acoes .btn', (bs) => bs.map((b) => b.textContent)), ['Nova conta',
        'Marcar como pago', 'Editar', 'Excluir', 'Vencidos', 'Gerar recorrências', 'Imprimir relatório']);
      assert.deepEqual(await page.$$eval('#foTabela th', (ths) => ths.map((th) => th.textContent)),
        ['', 'ID', 'Tipo', 'Descrição', 'Categoria', 'Valor', 'Vencimento', 'Status']);
      await saveScreenshot(page, 'finance-overview');

      // 228 more received: receipts equal payments.
      const r4 = await shop({ tipo: 'RECEITA', descricao: 'Venda de balcão', valor: 228 });
      await settle(r4.id, {});
      await overviewRedrawn(page, () => page.locator('.toolbar').getByRole('button', { name: 'Buscar' }).click());
      assert.deepEqual((await cards(page)).map(([l, v, cls]) => [l, v, cls]), [
        ['Receitas pagas', brl('400,00'), 'metric green'], ['A receber', brl('180,00'), 'metric blue'],
        ['Despesas pagas', brl('400,00'), 'metric red'], ['A pagar', brl('200,00'), 'metric mv-fin-orange'],
        ['Saldo realizado', brl('0,00'), 'metric green']]);
    } finally {
      await page.close();
    }
  });

  test('newest first across both kinds; the selection kept across filters, gone after a delete; the actions on it', async () => {
    const a = await account({ tipo: 'RECEITA', descricao: 'ORD receita antiga', categoria: 'Vendas', valor: 30 });
    const b = await account({ tipo: 'DESPESA', descricao: 'ORD despesa', categoria: 'Compras', valor: 45.5 });
    const c = await account({ tipo: 'RECEITA', descricao: 'ORD receita nova', categoria: 'Vendas', valor: 12 });
    const { page, dialogs, answers, sent } = await signedIn();
    try {
      await openOverview(page);
      await search(page, 'ORD ');
      assert.deepEqual(await rows(page), [
        ['○', String(c.id), 'RECEITA', 'ORD receita nova', 'Vendas', brl('12,00'), br(day(20)), 'ABERTO'],
        ['○', String(b.id), 'DESPESA', 'ORD despesa', 'Compras', brl('45,50'), br(day(20)), 'ABERTO'],
        ['○', String(a.id), 'RECEITA', 'ORD receita antiga', 'Vendas', brl('30,00'), br(day(20)), 'ABERTO']]);
      assert.equal(await page.$eval('#foTabela tbody tr', (tr) => getComputedStyle(tr).cursor), 'pointer');

      // Nothing selected yet.
      for (const label of ['Marcar como pago', 'Editar', 'Excluir']) {
        dialogs.length = 0;
        await action(page, label);
        await until(() => dialogs.length === 1);
        assert.deepEqual(dialogs, ['alert: Selecione um lançamento.'], label);
      }

      await page.locator('#foTabela tbody tr', { hasText: 'ORD receita antiga' }).click();
      assert.deepEqual(await marks(page), [[c.id, '○', 'rgba(0, 0, 0, 0)'], [b.id, '○', 'rgba(0, 0, 0, 0)'],
        [a.id, '●', SELECTED]]);
      const cases = [
        { name: 'receivables only: still marked', tipo: 'RECEITA', status: 'TODOS', shown: [[c.id, '○'], [a.id, '●']] },
        { name: 'payables only: not listed', tipo: 'DESPESA', status: 'TODOS', shown: [[b.id, '○']] },
        { name: 'settled only: nothing', tipo: 'TODOS', status: 'PAGO', shown: [] },
        { name: 'everything again: marked again', tipo: 'TODOS', status: 'TODOS', shown: [[c.id, '○'], [b.id, '○'], [a.id, '●']] },
      ];
      for (const k of cases) {
        if (await page.inputValue('#foTipo') !== k.tipo) await overviewRedrawn(page, () => page.selectOption('#foTipo', k.tipo));
        if (await page.inputValue('#foStatus') !== k.status) {
          await overviewRedrawn(page, () => page.selectOption('#foStatus', k.status));
        }
        assert.deepEqual((await marks(page)).map(([id, m]) => [id, m]), k.shown, k.name);
        assert.equal(await page.inputValue('#foBusca'), 'ORD ', k.name);
      }

      // Deleting: declined sends nothing; accepted removes it and the mark.
      dialogs.length = 0;
      answers.push(false);
      await action(page, 'Excluir');
      await until(() => dialogs.length === 1);
      assert.deepEqual(dialogs, ['confirm: Excluir este lançamento financeiro?']);
      assert.deepEqual(sent, []);
      await overviewRedrawn(page, () => action(page, 'Excluir'));
      assert.deepEqual(sent, [{ method: 'DELETE', path: `/financeiro-v28/contas/${a.id}`, body: null }]);
      assert.deepEqual(await marks(page), [[c.id, '○', 'rgba(0, 0, 0, 0)'], [b.id, '○', 'rgba(0, 0, 0, 0)']]);
      assert.equal(await page.evaluate(() => window._foSel), null);

      // "Editar" opens the account form of the entry's kind.
      await page.locator('#foTabela tbody tr', { hasText: 'ORD despesa' }).click();
      await action(page, 'Editar');
      await modal(page).locator('h2', { hasText: 'Editar Conta' }).waitFor();
      assert.equal(await page.textContent('label[for="cfContato"]'), 'Fornecedor');
      assert.equal(await page.inputValue('#cfDescricao'), 'ORD despesa');
      assert.equal(await page.inputValue('#cfValor'), '45,50');
      await modal(page).getByRole('button', { name: 'Cancelar' }).click();

      // "Marcar como pago": the total settlement, then the payables' list.
      dialogs.length = 0;
      sent.length = 0;
      await action(page, 'Marcar como pago');
      await modal(page).locator('h2', { hasText: 'Baixa total' }).waitFor();
      answers.push(false);
      await listRedrawn(page, () => modal(page).getByRole('button', { name: 'Confirmar baixa total' }).click());
      assert.deepEqual(dialogs, [`confirm: Conta quitada. Valor pago: ${brl('45,50')}\n\nDeseja imprimir o recibo agora?`]);
      assert.deepEqual(sent.map((s) => s.path), [`/financeiro-v28/contas/${b.id}/quitar`]);
      assert.equal(await page.textContent('.titlebar h1'), 'Contas a Pagar');

      // Settled: "Marcar como pago" does nothing and says nothing; the
      // service refuses to delete it.
      await openOverview(page);
      await search(page, 'ORD ');
      await page.locator('#foTabela tbody tr', { hasText: 'ORD despesa' }).click();
      assert.deepEqual((await rows(page)).map((r) => [r[0], r[1], r[7]]), [['○', String(c.id), 'ABERTO'],
        ['●', String(b.id), 'PAGO']]);
      dialogs.length = 0;
      sent.length = 0;
      await action(page, 'Marcar como pago');
      await action(page, 'Excluir');
      await until(() => dialogs.length === 2);
      assert.deepEqual(dialogs, ['confirm: Excluir este lançamento financeiro?',
        'alert: Esta conta tem baixas registradas e não pode ser excluída.']);
      assert.deepEqual(sent.map((s) => s.method), ['DELETE']);
      assert.equal(await modal(page).count(), 0);
    } finally {
      await page.close();
    }
  });

  test('a long list drawn in two steps: an entry among the rows drawn last is marked too, and printing draws them all', async () => {
    const made = [];
    for (let n = 0; n < 70; n += 10) {
      made.push(...await Promise.all(Array.from({ length: 10 }, (_, k) => account({ tipo: 'RECEITA',
        descricao: `LOT-${String(n + k).padStart(2, '0')}`, valor: 1 }))));
    }
    // LOT-00 is among the first ten made, so among the last ten rows.
    const chosen = made[0].id;
    const { page } = await signedIn();
    try {
      await openOverview(page);
      await search(page, 'LOT-');
      assert.equal((await rows(page)).length, 70);
      await page.locator('#foTabela tbody tr', { hasText: 'LOT-00' }).click();
      await overviewRedrawn(page, () => page.selectOption('#foTipo', 'RECEITA'));
      const shown = await marks(page);
      assert.equal(shown.length, 70);
      assert.deepEqual(shown.filter(([, m]) => m === '●'), [[chosen, '●', SELECTED]]);
      assert.ok(shown.findIndex(([id]) => id === chosen) >= 60, 'the entry is among the rows drawn last');

      const [drawn, printed] = await page.evaluate(async () => {
        let rowsPrinted = null;
        window.print = () => { rowsPrinted = document.querySelectorAll('#foTabela tbody tr').length; };
        await financeiroResumoV28();
        const first = document.querySelectorAll('#foTabela tbody tr').length;
        Array.from(document.querySelectorAll('.mv-fin-acoes .btn')).find((b) => b.textContent === 'Imprimir relatório').click();
        return [first, rowsPrinted];
      });
      assert.deepEqual([drawn, printed], [60, 70]);
    } finally {
      await page.close();
    }
  });

  test('"Nova conta" opens a payable\'s form, and saving lands on "Contas a Pagar"', async () => {
    const { page, sent } = await signedIn();
    try {
      await openOverview(page);
      await action(page, 'Nova conta');
      await modal(page).locator('h2', { hasText: 'Nova Conta' }).waitFor();
      assert.equal(await page.textContent('label[for="cfContato"]'), 'Fornecedor');
      assert.equal(await page.textContent('#cfContato option:first-child'), 'Selecione fornecedor');
      await page.selectOption('#cfContato', { label: 'Hortifrúti Ceasa' });
      await page.fill('#cfDescricao', 'NOVA compra de verduras');
      await page.fill('#cfValor', '75.4');
      await page.fill('#cfVencimento', day(7));
      await listRedrawn(page, () => modal(page).getByRole('button', { name: 'Salvar' }).click());
      assert.equal(await page.textContent('.titlebar h1'), 'Contas a Pagar');
      assert.deepEqual(sent.map((s) => [s.method, s.path, s.body.tipo, s.body.cliente_id, typeof s.body.fornecedor_id]),
        [['POST', '/financeiro-v28/contas', 'DESPESA', null, 'number']]);
      const row = await page.$$eval('#finTabela tbody tr', (trs) => trs.map((tr) => Array.from(tr.cells).map((c) => c.textContent))
        .find((cells) => cells[4] === 'NOVA compra de verduras'));
      assert.deepEqual([row[2], row[5], row[7], row[10]], ['Hortifrúti Ceasa', brl('75,40'), br(day(7)), 'Em aberto']);
    } finally {
      await page.close();
    }
  });

  test('an overview the user may not read shows the title bar and the service\'s message', async () => {
    const user = await createUser(sys.service, { perfil: 'VENDEDOR', allowed: ['pdv_vender'] });
    const { page } = await signedIn(user.usuario, user.senha);
    try {
      await page.evaluate(() => abrir('financeiro', 'Contas financeiras'));
      await page.locator('#conteudo .notice').waitFor();
      assert.equal(await page.textContent('.titlebar h1'), 'Financeiro');
      assert.equal(await page.textContent('#conteudo .notice'), 'Você não tem permissão para esta ação.');
    } finally {
      await page.close();
    }
  });
});

describe('overdue accounts', () => {
  test('open and partly settled entries due before today, receivables first; settled, cancelled and due today left out', async () => {
    const made = [
      ['RECEITA', 'VENC-R aberta de ontem', 60, day(-1)],
      ['RECEITA', 'VENC-S parcial de dez dias', 90, day(-10), { principal: 40 }],
      ['RECEITA', 'VENC-T vence hoje', 15, day(0)],
      ['RECEITA', 'VENC-C cancelada', 25, day(-5), 'cancelar'],
      ['DESPESA', 'VENC-P parcial do mês passado', 300, day(-30), { principal: 100 }],
      ['DESPESA', 'VENC-Q paga do mês passado', 70, day(-30), {}],
      ['DESPESA', 'VENC-F futura', 20, day(3)],
    ];
    for (const [tipo, descricao, valor, vencimento, then] of made) {
      const conta = await account({ tipo, descricao, valor, vencimento });
      if (then === 'cancelar') await asAdmin(sys.service, 'POST', `/financeiro-v28/contas/${conta.id}/cancelar`);
      else if (then) await settle(conta.id, then);
    }
    const { page, lists, dialogs } = await signedIn();
    try {
      await openOverview(page);
      lists.length = 0;
      await action(page, 'Vencidos');
      await page.locator('.titlebar h1', { hasText: 'Contas vencidas' }).waitFor();
      assert.deepEqual(lists.sort(), ['?unidade_id=1&tipo=DESPESA', '?unidade_id=1&tipo=RECEITA']);
      assert.deepEqual(await page.$$eval('#conteudo .toolbar .btn', (bs) => bs.map((b) => b.textContent)),
        ['Voltar ao Financeiro', 'Imprimir relatório']);
      assert.deepEqual(await page.$$eval('#conteudo .neg-table th', (ths) => ths.map((th) => th.textContent)),
        ['Tipo', 'Descrição', 'Valor', 'Vencimento']);
      const shown = await page.$$eval('#conteudo .neg-table tbody tr', (trs) => trs.map((tr) =>
        Array.from(tr.cells).map((c) => c.textContent)));
      assert.deepEqual(shown.filter((r) => r[1].startsWith('VENC-')), [
        ['RECEITA', 'VENC-S parcial de dez dias', brl('90,00'), br(day(-10))],
        ['RECEITA', 'VENC-R aberta de ontem', brl('60,00'), br(day(-1))],
        ['DESPESA', 'VENC-P parcial do mês passado', brl('300,00'), br(day(-30))]]);
      assert.deepEqual(dialogs, []);

      // From the menu too; and back to the overview.
      await page.evaluate(() => abrir('estoque'));
      await page.locator('#meResultado').waitFor();
      await page.evaluate(() => abrir('vencidas', 'Contas vencidas'));
      await page.locator('.titlebar h1', { hasText: 'Contas vencidas' }).waitFor();
      await overviewRedrawn(page, () => page.getByRole('button', { name: 'Voltar ao Financeiro' }).click());
      assert.equal(await page.textContent('.titlebar h1'), 'Financeiro');
    } finally {
      await page.close();
    }
  });
});

describe('lists cut at the service\'s limit', () => {
  test('"Contas vencidas" says how many overdue accounts it leaves out', async () => {
    // 1.003 payables of Loja Shopping due 2 to 301 UTC days ago (overdue
    // also in São Paulo, up to three hours behind): the list brings the
    // 1.000 due longest ago.
    runInDatabase(sys.service, 'WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1003) ' +
      'INSERT INTO contas_financeiras (unidade_id, tipo, status, descricao, valor, vencimento, criado_em) ' +
      "SELECT 2, 'DESPESA', 'ABERTO', 'LOTE vencido ' || i, 100, date('now', '-' || (i % 300 + 2) || ' days'), " +
      "'2026-01-01T08:00:00' FROM n");
    const { page } = await signedIn();
    try {
      await page.selectOption('#unitSel', '2');
      await page.evaluate(() => abrir('vencidas', 'Contas vencidas'));
      await page.locator('.titlebar h1', { hasText: 'Contas vencidas' }).waitFor();
      await page.locator('#conteudo .mv-fin-limite').waitFor();
      assert.equal(await page.textContent('#conteudo .mv-fin-limite'),
        'Mostrando 1.000 de 1.003 contas vencidas. A lista traz as de vencimento mais antigo.');
      const shown = await page.$$eval('#conteudo .neg-table tbody tr', (trs) => trs.map((tr) => tr.cells[3].textContent));
      assert.equal(shown.length, 1000);
      assert.equal(shown[0], br(utcDay(-301)));
    } finally {
      await page.close();
    }
  });
});

describe('recurring entries', () => {
  test('the prompt: dismissed sends nothing; a template generates its months once; a date in another form is sent as typed', async () => {
    const { page, dialogs, answers, sent } = await signedIn();
    const question = `prompt: Gerar lançamentos até (AAAA-MM-DD): [${day(0)}]`;
    const generate = async (answer) => {
      dialogs.length = 0;
      sent.length = 0;
      answers.push(answer);
      await page.locator('.mv-fin-acoes').getByRole('button', { name: 'Gerar recorrências' }).click();
    };
    try {
      await openOverview(page);
      await search(page, 'REC aluguel');
      await generate(null);
      await until(() => dialogs.length === 1);
      assert.deepEqual(dialogs, [question]);
      await generate('');
      await until(() => dialogs.length === 1);

      // Rent due on the 1st since two months ago: three months up to today.
      await asAdmin(sys.service, 'POST', '/financeiro-v28/recorrencias', { unidade_id: 1, tipo: 'DESPESA',
        descricao: 'REC aluguel da loja', categoria: 'Aluguel', valor: 2500, dia_vencimento: 1, inicio: month(-2) });
      assert.deepEqual(sent, [], 'a dismissed or empty prompt sends nothing');
      await overviewRedrawn(page, () => generate(undefined));
      assert.deepEqual(dialogs, [question, 'alert: 3 lançamento(s) recorrente(s) gerado(s).']);
      assert.deepEqual(sent, [{ method: 'POST', path: `/financeiro-v28/recorrencias/gerar?unidade_id=1&data_limite=${day(0)}`,
        body: null }]);
      assert.deepEqual((await rows(page)).map((r) => [r[2], r[3], r[5], r[6], r[7]]), [
        ['DESPESA', 'REC aluguel da loja', brl('2.500,00'), br(`${month(0)}-01`), 'ABERTO'],
        ['DESPESA', 'REC aluguel da loja', brl('2.500,00'), br(`${month(-1)}-01`), 'ABERTO'],
        ['DESPESA', 'REC aluguel da loja', brl('2.500,00'), br(`${month(-2)}-01`), 'ABERTO']]);

      await overviewRedrawn(page, () => generate(undefined));
      assert.deepEqual(dialogs, [question, 'alert: 0 lançamento(s) recorrente(s) gerado(s).']);
      assert.equal((await rows(page)).length, 3);

      await generate('31/12/2026');
      await until(() => dialogs.length === 2);
      assert.deepEqual(sent.map((s) => s.path), ['/financeiro-v28/recorrencias/gerar?unidade_id=1&data_limite=31%2F12%2F2026']);
      assert.deepEqual(dialogs, [question, 'alert: O parâmetro data_limite deve ser uma data no formato AAAA-MM-DD.']);
    } finally {
      await page.close();
    }
  });
});
