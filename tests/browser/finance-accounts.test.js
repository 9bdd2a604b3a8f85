// "Contas a Receber" and "Contas a Pagar" in the browser, against the real
// agent and service: a receivable split in three, one instalment settled in
// part and one in full with its receipt printed, the detail with its
// settlements; each settlement's own receipt and a settlement reversed from
// the detail; a payable cancelled; the situation of each kind of account;
// the forms' checks and what they send; the filters kept across reloads; a
// list cut at the service's first 1,000 rows; a list the user may not read.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import { NBSP, asAdmin, countPrints, createUser, freshPage, signIn, until } from './lib/client.js';
import { SHOWN_TIME, recordFinanceRequests, redrawn, shopDay as day, shownDay as br } from './lib/finance.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD } from './lib/system.js';

const sys = systemWithBrowser();
const brl = (text) => `R$${NBSP}${text}`;
// A text matched as it is inside a regular expression ("R$" holds one of its signs).
const literal = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const ACTIONS = ['Nova conta', 'Nova parcelada', 'Baixa total', 'Baixa parcial', 'Cancelar conta', 'Editar',
  'Detalhes / Baixas', 'Imprimir relatório'];

async function contactId(path, nome) {
  const list = await asAdmin(sys.service, 'GET', path);
  return list.find((c) => c.nome === nome).id;
}

// An account of Loja Centro made through the service, as any other client would.
function account(body) {
  return asAdmin(sys.service, 'POST', '/financeiro-v28/contas', { unidade_id: 1, ...body });
}

function settle(id, principal) {
  return principal === undefined
    ? asAdmin(sys.service, 'POST', `/financeiro-v28/contas/${id}/quitar`, { valor_pago: 1 })
    : asAdmin(sys.service, 'POST', `/financeiro-v28/contas/${id}/baixa-parcial`, { principal });
}

// A signed-in page that records its dialogs (answering confirmations from
// `answers`, yes when it is empty), every change it sends to the finance
// service, its list requests, and its calls to print.
async function signedIn(usuario = 'admin', senha = ADMIN_PASSWORD) {
  const page = await freshPage(sys.browser);
  const dialogs = [];
  const answers = [];
  page.on('dialog', (d) => {
    dialogs.push(`${d.type()}: ${d.message()}`);
    if (d.type() === 'confirm' && answers.length && !answers.shift()) d.dismiss();
    else d.accept();
  });
  const { sent, lists } = recordFinanceRequests(page);
  await signIn(page, usuario, senha);
  await countPrints(page);
  return { page, dialogs, answers, sent, lists };
}

// The list draws its first rows, then the others once those are painted;
// its table is marked data-inteira once it holds them all.
const WHOLE_LIST = '#finTabela .neg-table[data-inteira]';
const listRedrawn = (page, action) => redrawn(page, WHOLE_LIST, action);

function openList(page, key, label) {
  return listRedrawn(page, () => page.evaluate(([k, l]) => abrir(k, l), [key, label]));
}

async function search(page, text) {
  await page.fill('#finBusca', text);
  await listRedrawn(page, () => page.locator('.toolbar').getByRole('button', { name: 'Buscar' }).click());
}

// The table as shown, without the selection column.
function rows(page) {
  return page.$$eval('#finTabela tbody tr', (trs) => trs.map((tr) => Array.from(tr.cells).slice(1).map((c) => c.textContent)));
}

// Description → situation of the rows shown.
async function situations(page) {
  return (await rows(page)).map((r) => [r[3], r[9]]);
}

function action(page, label) {
  return page.locator('.mv-fin-acoes').getByRole('button', { name: label, exact: true }).click();
}

async function tick(page, ...ids) {
  for (const id of ids) await page.check(`#finTabela .mv-fin-sel[value="${id}"]`);
}

// The settlements' table of the detail screen, as shown.
function settlementRows(page) {
  return page.$$eval('#conteudo .neg-table tbody tr', (trs) => trs.map((tr) =>
    Array.from(tr.cells).map((c) => c.textContent)));
}

// The receipt's sheet as shown, its day of payment and its printed "Data da
// baixa" made plain (they carry the time it was paid).
async function receiptShown(page) {
  await page.locator('.mv-fin-recibo').waitFor();
  return page.$$eval('.mv-fin-recibo > *', (els) => els.map((e) => e.textContent.replace(
    /^Data da baixa: \d\d\/\d\d\/\d{4} \d\d:\d\d$/, 'Data da baixa: (quando)')));
}

const modal = (page) => page.locator('#mv-modal-v28');

async function modalShown(page, title) {
  await modal(page).locator('h2', { hasText: title }).waitFor();
}

function modalButton(page, label) {
  return modal(page).locator('.modalfoot').getByRole('button', { name: label, exact: true });
}

function cards(page, scope) {
  return page.$$eval(`${scope} .card.stat`, (cs) => cs.map((c) => [c.querySelector('.metricLabel').textContent,
    c.querySelector('.metric').textContent, c.querySelector('.metric').className]));
}

function values(page, ids) {
  return page.evaluate((list) => list.map((id) => $id(id).value), ids);
}

describe('the kind of an account', () => {
  test('older records\' RECEBER and PAGAR read as RECEITA and DESPESA, any case; anything else only upper-cased', async () => {
    const page = await freshPage(sys.browser);
    try {
      const cases = [['RECEBER', 'RECEITA'], ['receber', 'RECEITA'], ['PAGAR', 'DESPESA'], ['Pagar', 'DESPESA'],
        ['RECEITA', 'RECEITA'], ['despesa', 'DESPESA'], ['outro', 'OUTRO'], ['', ''], [null, ''], [7, '7']];
      assert.deepEqual(await page.evaluate((list) => list.map(([k]) => _tipoNormFront(k)), cases), cases.map(([, v]) => v));
    } finally {
      await page.close();
    }
  });
});

describe('a receivable in three instalments', () => {
  test('split to the cent, one settled in part and one in full with its receipt, and the detail with its settlements', async () => {
    const ana = await contactId('/clientes', 'Ana Souza');
    const { page, dialogs, answers, sent } = await signedIn();
    try {
      await openList(page, 'receber', 'Cobranças / Contas a receber');
      assert.equal(await page.textContent('.titlebar h1'), 'Contas a Receber');
      assert.equal(await page.textContent('.mv-fin-sub'),
        'Controle profissional de clientes e recebimentos, vencimentos, parcelas e baixas.');
      assert.deepEqual((await cards(page, '#conteudo')).map(([l, , cls]) => [l, cls]), [['Em aberto', 'metric blue'],
        ['Vencido', 'metric red'], ['A vencer', 'metric mv-fin-orange'], ['Pago/Recebido', 'metric green']]);
      assert.equal(await page.getAttribute('#finBusca', 'placeholder'), 'Buscar por cliente, descrição, documento ou vencimento');
      assert.deepEqual(await page.$$eval('#finStatus option', (os) => os.map((o) => o.value)),
        ['TODOS', 'ABERTO', 'PARCIAL', 'PAGO', 'CANCELADO']);
      assert.deepEqual(await page.$$eval('.mv-fin-acoes .btn', (bs) => bs.map((b) => b.textContent)), ACTIONS);
      assert.deepEqual(await page.$$eval('#finTabela th', (ths) => ths.map((th) => th.textContent)), ['', 'ID', 'Cliente',
        'Documento', 'Descrição', 'Valor', 'Emissão', 'Vencimento', 'Categoria', 'Pagamento', 'Situação']);

      await action(page, 'Nova parcelada');
      await modalShown(page, 'Nova conta parcelada');
      assert.deepEqual(await values(page, ['cpParcelas', 'cpPeriodicidade']), ['2', '30']);
      await page.selectOption('#cfContato', { label: 'Ana Souza' });
      await page.fill('#cfDescricao', 'Televisor 55 a prazo');
      await page.fill('#cfCategoria', 'Vendas');
      await page.fill('#cfValor', '100');
      await page.fill('#cfEmissao', day(0));
      await page.fill('#cfVencimento', day(10));
      await page.fill('#cfDocumento', 'NF-1001');
      await page.fill('#cfForma', 'Boleto');
      await page.fill('#cfJuros', '0.033');
      await page.fill('#cfMulta', '2.5');
      await page.fill('#cpParcelas', '3');
      await listRedrawn(page, () => modalButton(page, 'Salvar parcelas').click());
      assert.equal(await modal(page).count(), 0);
      assert.deepEqual(dialogs, ['alert: 3 parcela(s) criada(s) com sucesso.']);
      assert.deepEqual(sent, [{ method: 'POST', path: '/financeiro-v28/parcelado', body: {
        unidade_id: 1, tipo: 'RECEITA', cliente_id: ana, fornecedor_id: null, descricao: 'Televisor 55 a prazo',
        categoria: 'Vendas', valor: 100, emissao: day(0), competencia: '', vencimento: day(10), numero_documento: 'NF-1001',
        forma_pagamento: 'Boleto', tipo_cobranca: '', taxa_juros_dia: 0.033, multa_percentual: 2.5, observacao: '',
        parcelas: 3, periodicidade_dias: 30 } }]);

      // 100,00 in three: the cent left over goes to the first; due every 30 days.
      const made = await asAdmin(sys.service, 'GET', '/financeiro-v28/contas?unidade_id=1&tipo=RECEITA&busca=Televisor');
      assert.deepEqual(made.map((c) => [c.parcela, c.valor, c.vencimento]),
        [['1/3', 33.34, day(10)], ['2/3', 33.33, day(40)], ['3/3', 33.33, day(70)]]);
      const [first, second, third] = made.map((c) => c.id);
      await search(page, 'Televisor');
      const row = (id, valor, vence) => [`#${id}`, 'Ana Souza', 'NF-1001', 'Televisor 55 a prazo', brl(valor), br(day(0)), br(vence),
        'Vendas', 'Boleto', 'Em aberto'];
      assert.deepEqual(await rows(page), [row(first, '33,34', day(10)), row(second, '33,33', day(40)),
        row(third, '33,33', day(70))]);
      assert.equal(await page.textContent('#finTabela tbody tr:first-child td:nth-child(3) b'), 'Ana Souza');
      await saveScreenshot(page, 'finance-accounts');

      // Part of the second.
      dialogs.length = 0;
      sent.length = 0;
      await tick(page, second);
      await action(page, 'Baixa parcial');
      await modalShown(page, 'Baixa parcial');
      assert.equal(await modal(page).locator('.notice').innerText(), 'Ana Souza\nTelevisor 55 a prazo');
      assert.deepEqual(await cards(page, '#mv-modal-v28'), [['Valor original', brl('33,33'), 'metric'],
        ['Já baixado', brl('0,00'), 'metric'], ['Saldo atual', brl('33,33'), 'metric blue']]);
      assert.deepEqual(await values(page, ['bpPrincipal', 'bpJuros', 'bpDesconto', 'bpData', 'bpObs']),
        ['33,33', '0,00', '0,00', day(0), '']);
      assert.deepEqual(await page.$eval('#bpPrincipal', (f) => [f.type, f.inputMode]), ['text', 'decimal']);
      assert.equal(await page.isDisabled('#bpData'), true);
      await page.fill('#bpPrincipal', '20');
      await page.fill('#bpObs', ' Pix parcial ');
      await listRedrawn(page, () => modalButton(page, 'Registrar baixa parcial').click());
      assert.deepEqual(dialogs, [`alert: Baixa registrada: ${brl('20,00')} | Saldo principal: ${brl('13,33')}`]);
      assert.deepEqual(sent, [{ method: 'POST', path: `/financeiro-v28/contas/${second}/baixa-parcial`,
        body: { principal: 20, juros: 0, desconto: 0, observacao: 'Pix parcial' } }]);
      assert.equal(await page.inputValue('#finBusca'), 'Televisor', 'the search survives the reload');
      assert.deepEqual((await situations(page)).map(([, s]) => s), ['Em aberto', 'Baixa parcial', 'Em aberto']);

      // Again: what is settled and what is left, and more than is left refused.
      dialogs.length = 0;
      await tick(page, second);
      await action(page, 'Baixa parcial');
      await modalShown(page, 'Baixa parcial');
      assert.deepEqual((await cards(page, '#mv-modal-v28')).map(([l, v]) => [l, v]), [['Valor original', brl('33,33')],
        ['Já baixado', brl('20,00')], ['Saldo atual', brl('13,33')]]);
      assert.equal(await page.inputValue('#bpPrincipal'), '13,33');
      await page.fill('#bpPrincipal', '13.34');
      await modalButton(page, 'Registrar baixa parcial').click();
      await until(() => dialogs.length === 1);
      assert.deepEqual(dialogs, ['alert: O valor da baixa (R$ 13,34) é maior que o saldo da conta (R$ 13,33).']);
      assert.equal(await page.inputValue('#bpPrincipal'), '13.34', 'the form stays open with what was typed');
      assert.equal(await modalButton(page, 'Registrar baixa parcial').isEnabled(), true);
      await modalButton(page, 'Cancelar').click();
      assert.equal(await modal(page).count(), 0);

      // The first in full: with two ticked, the topmost is settled.
      dialogs.length = 0;
      sent.length = 0;
      await tick(page, first, third);
      await action(page, 'Baixa total');
      await modalShown(page, 'Baixa total');
      assert.deepEqual(await cards(page, '#mv-modal-v28'), [['Valor original', brl('33,34'), 'metric'],
        ['Saldo', brl('33,34'), 'metric blue'], ['Dias em atraso', '0', 'metric'],
        ['Juros calculado', brl('0,00'), 'metric mv-fin-orange']]);
      assert.deepEqual(await values(page, ['bqJuros', 'bqDesconto', 'bqObs']), ['0,00', '0,00', '']);
      await page.fill('#bqObs', 'Recebido no caixa');
      answers.push(true);
      await modalButton(page, 'Confirmar baixa total').click();
      await page.locator('.mv-fin-recibo').waitFor();
      assert.deepEqual(dialogs, [`confirm: Conta quitada. Valor pago: ${brl('33,34')}\n\nDeseja imprimir o recibo agora?`]);
      assert.deepEqual(sent, [{ method: 'POST', path: `/financeiro-v28/contas/${first}/quitar`,
        body: { valor_pago: 1, juros: 0, desconto: 0, observacao: 'Recebido no caixa' } }]);
      // The print dialog opens by itself once the sheet is shown.
      await page.waitForFunction(() => window.mvPrinted === 1, null, { timeout: 5000 });
      const receipt = await page.$$eval('.mv-fin-recibo > *', (els) => els.map((e) => e.textContent));
      assert.match(receipt[7], new RegExp(`^Data da baixa: ${br(day(0))} \\d\\d:\\d\\d$`));
      receipt[7] = 'Data da baixa: (hoje)';
      assert.deepEqual(receipt, ['MERVANARECIBO', `Recebemos/Pagamos referente à conta #${first}.`,
        'Descrição: Televisor 55 a prazo', 'Documento: NF-1001Parcela: 1/3', `Valor original: ${brl('33,34')}`,
        `Juros: ${brl('0,00')}Desconto: ${brl('0,00')}`, `Valor pago: ${brl('33,34')}`, 'Data da baixa: (hoje)',
        'Operador: Administrador', 'Recebido no caixa']);
      assert.deepEqual(await page.$$eval('.mv-fin-recibo b', (bs) => bs.map((b) => b.textContent)), [`#${first}`,
        'Descrição:', 'Documento:', 'Parcela:', 'Valor original:', 'Juros:', 'Desconto:', 'Data da baixa:', 'Operador:']);
      assert.deepEqual(await page.$$eval('.actionbar.no-print .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Imprimir recibo', 'btn primary'], ['Voltar', 'btn']]);
      await saveScreenshot(page, 'finance-receipt');
      await page.emulateMedia({ media: 'print' });
      assert.equal(await page.$eval('.actionbar.no-print', (el) => getComputedStyle(el).display), 'none');
      await page.emulateMedia({ media: 'screen' });
      await page.locator('.actionbar').getByRole('button', { name: 'Imprimir recibo' }).click();
      assert.equal(await page.evaluate(() => window.mvPrinted), 2);

      // "Voltar" opens the receivables, unfiltered since the list was left.
      await listRedrawn(page, () => page.locator('.actionbar').getByRole('button', { name: 'Voltar' }).click());
      assert.equal(await page.textContent('.titlebar h1'), 'Contas a Receber');
      assert.equal(await page.inputValue('#finBusca'), '');
      await search(page, 'Televisor');
      assert.deepEqual((await rows(page)).map((r) => [r[0], r[9]]),
        [[`#${second}`, 'Baixa parcial'], [`#${third}`, 'Em aberto'], [`#${first}`, 'Recebida']]);

      // The detail of the second, with its settlement.
      await tick(page, second);
      await action(page, 'Detalhes / Baixas');
      await page.locator('.titlebar h1', { hasText: `Conta #${second}` }).waitFor();
      assert.deepEqual(await page.$$eval('.actionbar.no-print .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Voltar', 'btn'], ['Imprimir recibo', 'btn primary']]);
      assert.deepEqual(await page.$$eval('.mv-fin-detalhe > *', (els) => els.map((e) => e.textContent)), [
        'Televisor 55 a prazo', 'Cliente: Ana Souza',
        `Documento: NF-1001 | Emissão: ${br(day(0))} | Competência: - | Vencimento: ${br(day(40))}`,
        `Valor: ${brl('33,33')} | Status: PARCIAL | Forma: Boleto | Cobrança: -`,
        'Categoria: Vendas | Juros/dia: 0.033% | Multa: 2.50%', 'Observação: -']);
      assert.deepEqual(await page.$$eval('#conteudo .neg-table th', (ths) => ths.map((th) => th.textContent)),
        ['Data baixa', 'Principal', 'Juros', 'Desconto', 'Pago', 'Usuário', 'Estorno', 'Ações']);
      const baixas = await settlementRows(page);
      assert.equal(baixas.length, 1);
      assert.match(baixas[0][0], SHOWN_TIME);
      assert.deepEqual(baixas[0].slice(1), [brl('20,00'), brl('0,00'), brl('0,00'), brl('20,00'), 'Administrador', '-',
        'ReciboEstornar baixa']);

      // The third has no settlement: no receipt, an empty table.
      await openList(page, 'receber', 'Contas a receber');
      await search(page, 'Televisor');
      await tick(page, third);
      await action(page, 'Detalhes / Baixas');
      await page.locator('.titlebar h1', { hasText: `Conta #${third}` }).waitFor();
      assert.deepEqual(await page.$$eval('.actionbar.no-print .btn', (bs) => bs.map((b) => b.textContent)), ['Voltar']);
      assert.equal(await page.locator('#conteudo .neg-table tbody tr').count(), 0);
    } finally {
      await page.close();
    }
  });
});

describe('each settlement with its receipt and its reversal', () => {
  test('a later settlement prints its own receipt; the detail prints any one\'s and reverses one, declined first', async () => {
    const ana = await contactId('/clientes', 'Ana Souza');
    const conta = await account({ tipo: 'RECEITA', cliente_id: ana, descricao: 'REC-1 conserto de geladeira', valor: 100,
      vencimento: day(5), numero_documento: 'OS-55' });
    await settle(conta.id, 30);
    const { page, dialogs, answers, sent } = await signedIn();
    const openDetail = async () => {
      await openList(page, 'receber', 'Contas a receber');
      await search(page, 'REC-1');
      await tick(page, conta.id);
      await action(page, 'Detalhes / Baixas');
      await page.locator('.titlebar h1', { hasText: `Conta #${conta.id}` }).waitFor();
    };
    const receipt = (pago, obs) => ['MERVANARECIBO', `Recebemos/Pagamos referente à conta #${conta.id}.`,
      'Descrição: REC-1 conserto de geladeira', 'Documento: OS-55Parcela: -', `Valor original: ${brl('100,00')}`,
      `Juros: ${brl('0,00')}Desconto: ${brl('0,00')}`, `Valor pago: ${brl(pago)}`, 'Data da baixa: (quando)',
      'Operador: Administrador', obs];
    const settlementRow = (i) => page.locator('#conteudo .neg-table tbody tr').nth(i);
    try {
      // The rest, 70,00, settled in full: its receipt, not the 30,00 one's.
      await openList(page, 'receber', 'Contas a receber');
      await search(page, 'REC-1');
      await tick(page, conta.id);
      await action(page, 'Baixa total');
      await modalShown(page, 'Baixa total');
      await page.fill('#bqObs', 'Resto no Pix');
      answers.push(true);
      await modalButton(page, 'Confirmar baixa total').click();
      assert.deepEqual(await receiptShown(page), receipt('70,00', 'Resto no Pix'));
      assert.deepEqual(dialogs, [`confirm: Conta quitada. Valor pago: ${brl('70,00')}\n\nDeseja imprimir o recibo agora?`]);
      await page.waitForFunction(() => window.mvPrinted === 1, null, { timeout: 5000 });
      const [first, second] = (await asAdmin(sys.service, 'GET', `/financeiro-v28/contas/${conta.id}`)).baixas.map((b) => b.id);

      // Each settlement of the detail prints its own.
      await openDetail();
      assert.deepEqual((await settlementRows(page)).map((r) => r.slice(4)), [
        [brl('30,00'), 'Administrador', '-', 'ReciboEstornar baixa'],
        [brl('70,00'), 'Administrador', '-', 'ReciboEstornar baixa']]);
      await settlementRow(0).getByRole('button', { name: 'Recibo' }).click();
      assert.deepEqual(await receiptShown(page), receipt('30,00', ''));
      await page.waitForFunction(() => window.mvPrinted === 2, null, { timeout: 5000 });

      // The 70,00 reversed: declined first, then confirmed.
      await openDetail();
      dialogs.length = 0;
      sent.length = 0;
      answers.push(false);
      await settlementRow(1).getByRole('button', { name: 'Estornar baixa' }).click();
      await until(() => dialogs.length === 1);
      assert.match(dialogs[0], new RegExp(`^confirm: Estornar a baixa de ${literal(brl('70,00'))} registrada em ` +
        `${br(day(0))} \\d\\d:\\d\\d\\? O principal de ${literal(brl('70,00'))} volta a ficar em aberto e a baixa ` +
        'fica no histórico como estornada\\.$'));
      assert.deepEqual(sent, [], 'a declined confirmation sends nothing');
      await redrawn(page, '.mv-fin-detalhe', () => settlementRow(1).getByRole('button', { name: 'Estornar baixa' }).click());
      assert.equal(dialogs.length, 2);
      assert.deepEqual(sent, [{ method: 'POST', path: `/financeiro-v28/contas/${conta.id}/baixas/${second}/estornar`,
        body: {} }]);
      assert.equal(await page.textContent('.titlebar h1'), `Conta #${conta.id}`);
      assert.match(await page.textContent('.mv-fin-detalhe'), /Status: PARCIAL/);
      const rowsNow = await settlementRows(page);
      assert.deepEqual(rowsNow[0].slice(4), [brl('30,00'), 'Administrador', '-', 'ReciboEstornar baixa']);
      assert.deepEqual([rowsNow[1][4], rowsNow[1][5], rowsNow[1][7]], [brl('70,00'), 'Administrador', '']);
      assert.match(rowsNow[1][6], new RegExp(`^Estornada em ${br(day(0))} \\d\\d:\\d\\d por Administrador$`));
      const shown = await asAdmin(sys.service, 'GET', `/financeiro-v28/contas/${conta.id}`);
      assert.deepEqual([shown.saldo, shown.conta.status, shown.baixas.map((b) => [b.id, Boolean(b.estornada_em)])],
        [70, 'PARCIAL', [[first, false], [second, true]]]);

      // A second reversal of it is the service's to refuse, from a page still showing it.
      dialogs.length = 0;
      await page.evaluate(([c, b]) => estornarBaixaV28(c, b), [conta.id, second]);
      assert.match(dialogs.at(-1), /^alert: Esta baixa já foi estornada em \d\d\/\d\d\/\d{4}\.$/);

      // The account's receipt is now that of the settlement that stands.
      await openDetail();
      await page.locator('.actionbar').getByRole('button', { name: 'Imprimir recibo' }).click();
      assert.deepEqual(await receiptShown(page), receipt('30,00', ''));
      await openList(page, 'receber', 'Contas a receber');
      await search(page, 'REC-1');
      assert.deepEqual(await situations(page), [['REC-1 conserto de geladeira', 'Baixa parcial']]);
    } finally {
      await page.close();
    }
  });
});

describe('cancelling and the situation of each account', () => {
  test('a payable cancelled: declined first (nothing sent), then "Cancelada"; a second cancel and an edit refused by the service', async () => {
    const limpa = await contactId('/fornecedores', 'Limpa Tudo Atacado');
    const conta = await account({ tipo: 'DESPESA', fornecedor_id: limpa, descricao: 'Material de limpeza do mês', valor: 89.9,
      vencimento: day(5), forma_pagamento: '', tipo_cobranca: 'Boleto bancário' });
    const { page, dialogs, answers, sent } = await signedIn();
    const question = 'confirm: Cancelar esta conta? O lançamento ficará no histórico como CANCELADO.';
    try {
      await openList(page, 'pagar', 'Contas a pagar');
      assert.equal(await page.textContent('.titlebar h1'), 'Contas a Pagar');
      assert.equal(await page.textContent('.mv-fin-sub'),
        'Controle profissional de fornecedores e pagamentos, vencimentos, parcelas e baixas.');
      assert.equal(await page.getAttribute('#finBusca', 'placeholder'), 'Buscar por fornecedor, descrição, documento ou vencimento');
      assert.equal(await page.textContent('#finTabela th:nth-child(3)'), 'Fornecedor');
      await search(page, 'limpeza do mês');
      // No payment form: the kind of collection shows under "Pagamento".
      assert.deepEqual(await rows(page), [[`#${conta.id}`, 'Limpa Tudo Atacado', '', 'Material de limpeza do mês',
        brl('89,90'), br(conta.emissao), br(day(5)), '', 'Boleto bancário', 'Em aberto']]);

      await tick(page, conta.id);
      answers.push(false);
      await action(page, 'Cancelar conta');
      await until(() => dialogs.length === 1);
      assert.deepEqual(dialogs, [question]);
      assert.deepEqual(sent, [], 'a declined confirmation sends nothing');
      assert.deepEqual((await situations(page)).map(([, s]) => s), ['Em aberto']);

      await listRedrawn(page, () => action(page, 'Cancelar conta'));
      assert.deepEqual(dialogs, [question, question]);
      assert.deepEqual(sent, [{ method: 'POST', path: `/financeiro-v28/contas/${conta.id}/cancelar`, body: null }]);
      assert.deepEqual(await situations(page), [['Material de limpeza do mês', 'Cancelada']]);
      assert.equal(await page.inputValue('#finBusca'), 'limpeza do mês');

      // Every action is offered whatever the status; the service refuses.
      dialogs.length = 0;
      await tick(page, conta.id);
      await action(page, 'Cancelar conta');
      await until(() => dialogs.length === 2);
      assert.deepEqual(dialogs, [question, 'alert: Esta conta já está cancelada.']);
      dialogs.length = 0;
      await action(page, 'Editar');
      await modalShown(page, 'Editar Conta');
      await modalButton(page, 'Salvar').click();
      await until(() => dialogs.length === 1);
      assert.deepEqual(dialogs, ['alert: Esta conta está cancelada e não pode ser alterada.']);
      assert.equal(await page.inputValue('#cfDescricao'), 'Material de limpeza do mês', 'the form stays open');
    } finally {
      await page.close();
    }
  });

  test('each status and due date reads as its situation; a partly settled account past due reads "Baixa parcial"', async () => {
    const made = {};
    for (const [name, body, then] of [
      ['SIT-1 vence ontem', { vencimento: day(-1) }],
      ['SIT-2 parcial vencida ontem', { vencimento: day(-1) }, (id) => settle(id, 10)],
      ['SIT-3 vence hoje', { vencimento: day(0) }],
      ['SIT-4 recebida', { vencimento: day(-3) }, (id) => settle(id)],
      ['SIT-5 cancelada', { vencimento: day(-2) }, (id) => asAdmin(sys.service, 'POST', `/financeiro-v28/contas/${id}/cancelar`)],
      ['SIT-6 paga', { tipo: 'DESPESA', vencimento: day(-3) }, (id) => settle(id)],
      ['SIT-7 despesa vencida', { tipo: 'DESPESA', vencimento: day(-1) }],
    ]) {
      const conta = await account({ tipo: 'RECEITA', descricao: name, valor: 50, ...body });
      made[name] = conta.id;
      if (then) await then(conta.id);
    }
    const { page } = await signedIn();
    try {
      await openList(page, 'receber', 'Contas a receber');
      await search(page, 'SIT-');
      // Open ones first, soonest due first; then the others, latest due first.
      assert.deepEqual(await situations(page), [['SIT-1 vence ontem', 'Atrasada'],
        ['SIT-2 parcial vencida ontem', 'Baixa parcial'], ['SIT-3 vence hoje', 'Em aberto'],
        ['SIT-5 cancelada', 'Cancelada'], ['SIT-4 recebida', 'Recebida']]);
      await openList(page, 'pagar', 'Contas a pagar');
      assert.equal(await page.inputValue('#finBusca'), 'SIT-', 'switching kinds from the menu keeps the search');
      assert.deepEqual(await situations(page), [['SIT-7 despesa vencida', 'Atrasada'], ['SIT-6 paga', 'Paga']]);
    } finally {
      await page.close();
    }
  });

  test('the total settlement of an overdue account with fine and interest, and of one without counterparty', async () => {
    // 200,00 one day late: fine 2 % = 4,00; interest 0,033 % a day = 0,066, 0,07.
    const conta = await account({ tipo: 'RECEITA', descricao: 'JUR-1 aluguel de equipamento', valor: 200,
      vencimento: day(-1), multa_percentual: 2, taxa_juros_dia: 0.033 });
    const { page, dialogs, answers, sent } = await signedIn();
    try {
      await openList(page, 'receber', 'Contas a receber');
      await search(page, 'JUR-1');
      await tick(page, conta.id);
      await action(page, 'Baixa total');
      await modalShown(page, 'Baixa total');
      assert.equal(await modal(page).locator('.notice').innerText(), 'Sem vínculo\nJUR-1 aluguel de equipamento');
      assert.deepEqual((await cards(page, '#mv-modal-v28')).map(([l, v]) => [l, v]), [['Valor original', brl('200,00')],
        ['Saldo', brl('200,00')], ['Dias em atraso', '1'], ['Juros calculado', brl('4,07')]]);
      assert.equal(await page.inputValue('#bqJuros'), '4,07');
      await page.fill('#bqDesconto', '0.07');
      answers.push(false);
      await listRedrawn(page, () => modalButton(page, 'Confirmar baixa total').click());
      assert.deepEqual(dialogs, [`confirm: Conta quitada. Valor pago: ${brl('204,00')}\n\nDeseja imprimir o recibo agora?`]);
      assert.deepEqual(sent.map((s) => s.body), [{ valor_pago: 1, juros: 4.07, desconto: 0.07, observacao: '' }]);
      assert.equal(await page.textContent('.titlebar h1'), 'Contas a Receber');
      assert.deepEqual(await situations(page), [['JUR-1 aluguel de equipamento', 'Recebida']]);
      assert.equal(await page.evaluate(() => window.mvPrinted), 0, 'declining the receipt prints nothing');
    } finally {
      await page.close();
    }
  });
});

describe('the forms', () => {
  test('with nothing ticked every action on an account says so and sends nothing', async () => {
    const { page, dialogs, sent } = await signedIn();
    try {
      await openList(page, 'receber', 'Contas a receber');
      for (const label of ['Baixa total', 'Baixa parcial', 'Cancelar conta', 'Editar', 'Detalhes / Baixas']) {
        dialogs.length = 0;
        await action(page, label);
        await until(() => dialogs.length === 1);
        assert.deepEqual(dialogs, ['alert: Selecione uma conta.'], label);
        assert.equal(await modal(page).count(), 0, label);
        assert.equal(await page.textContent('.titlebar h1'), 'Contas a Receber', label);
      }
      assert.deepEqual(sent, []);
    } finally {
      await page.close();
    }
  });

  test('a new account: its fields, the checks before sending, the body sent once on a double click, then edited from its row', async () => {
    const padaria = await contactId('/clientes', 'Padaria Pão Quente');
    const { page, dialogs, sent } = await signedIn();
    try {
      await openList(page, 'receber', 'Contas a receber');
      await action(page, 'Nova conta');
      await modalShown(page, 'Nova Conta');
      assert.deepEqual(await modal(page).locator('.field label').allTextContents(), ['Cliente', 'Descrição', 'Categoria',
        'Valor (R$)', 'Emissão', 'Competência', 'Vencimento', 'Nº documento', 'Forma de pagamento', 'Tipo de cobrança',
        'Juros ao dia (%)', 'Multa (%)', 'Observação']);
      assert.equal(await page.textContent('#cfContato option:first-child'), 'Selecione cliente');
      assert.ok((await page.$$eval('#cfContato option', (os) => os.map((o) => o.textContent))).includes('Padaria Pão Quente'));
      assert.deepEqual(await values(page, ['cfContato', 'cfDescricao', 'cfValor', 'cfJuros', 'cfMulta', 'cfVencimento']),
        ['', '', '0,00', '0', '0', '']);
      assert.equal(await page.getAttribute('#cfDescricao', 'placeholder'), 'Ex.: compra de mercadoria, aluguel, venda a prazo');
      assert.equal(await page.getAttribute('#cfForma', 'placeholder'), 'Pix, boleto, dinheiro...');
      assert.deepEqual(await modal(page).locator('.modalfoot .btn').allTextContents(), ['Cancelar', 'Salvar']);

      // Refused before sending: no description, or an amount not above zero.
      for (const [descricao, valor] of [['', '10'], ['   ', '10'], ['Encomenda de pães', '0'], ['Encomenda de pães', ''],
        ['Encomenda de pães', '-5']]) {
        dialogs.length = 0;
        await page.fill('#cfDescricao', descricao);
        await page.fill('#cfValor', valor);
        await modalButton(page, 'Salvar').click();
        await until(() => dialogs.length === 1);
        assert.deepEqual(dialogs, ['alert: Informe descrição e valor.'], `${descricao}/${valor}`);
      }
      assert.deepEqual(sent, []);

      dialogs.length = 0;
      await page.selectOption('#cfContato', { label: 'Padaria Pão Quente' });
      await page.fill('#cfDescricao', '  Encomenda de pães  ');
      await page.fill('#cfCategoria', 'Atacado');
      await page.fill('#cfValor', '1234.5');
      await page.fill('#cfEmissao', day(-2));
      await page.fill('#cfCompetencia', day(-2));
      await page.fill('#cfVencimento', day(28));
      await page.fill('#cfDocumento', 'PED-88');
      await page.fill('#cfForma', 'Pix');
      await page.fill('#cfCobranca', 'Carteira');
      await page.fill('#cfJuros', '0.05');
      await page.fill('#cfMulta', '');
      await page.fill('#cfObs', 'Entregar às 6h');
      await listRedrawn(page, () => modalButton(page, 'Salvar').dblclick());
      assert.deepEqual(dialogs, []);
      assert.deepEqual(sent, [{ method: 'POST', path: '/financeiro-v28/contas', body: { unidade_id: 1, tipo: 'RECEITA',
        cliente_id: padaria, fornecedor_id: null, descricao: 'Encomenda de pães', categoria: 'Atacado', valor: 1234.5,
        emissao: day(-2), competencia: day(-2), vencimento: day(28), numero_documento: 'PED-88', forma_pagamento: 'Pix',
        tipo_cobranca: 'Carteira', taxa_juros_dia: 0.05, multa_percentual: 0, observacao: 'Entregar às 6h' } }]);
      assert.equal(await page.textContent('.titlebar h1'), 'Contas a Receber');
      await search(page, 'Encomenda de pães');
      const [novo] = await rows(page);
      const id = Number(novo[0].slice(1));
      assert.deepEqual(novo, [`#${id}`, 'Padaria Pão Quente', 'PED-88', 'Encomenda de pães', brl('1.234,50'), br(day(-2)),
        br(day(28)), 'Atacado', 'Pix', 'Em aberto']);

      // The edit form is filled from the row; the changes go by PUT.
      sent.length = 0;
      await tick(page, id);
      await action(page, 'Editar');
      await modalShown(page, 'Editar Conta');
      assert.deepEqual(await values(page, ['cfContato', 'cfDescricao', 'cfCategoria', 'cfValor', 'cfEmissao', 'cfCompetencia',
        'cfVencimento', 'cfDocumento', 'cfForma', 'cfCobranca', 'cfJuros', 'cfMulta', 'cfObs']), [String(padaria),
        'Encomenda de pães', 'Atacado', '1.234,50', day(-2), day(-2), day(28), 'PED-88', 'Pix', 'Carteira', '0,05', '0',
        'Entregar às 6h']);
      await page.fill('#cfValor', '1300');
      await page.fill('#cfMulta', '2.5');
      await listRedrawn(page, () => modalButton(page, 'Salvar').click());
      assert.deepEqual(sent.map((s) => [s.method, s.path, s.body.valor, s.body.multa_percentual, s.body.cliente_id]),
        [['PUT', `/financeiro-v28/contas/${id}`, 1300, 2.5, padaria]]);
      assert.equal(await page.inputValue('#finBusca'), 'Encomenda de pães');
      assert.deepEqual((await rows(page)).map((r) => r[4]), [brl('1.300,00')]);
    } finally {
      await page.close();
    }
  });

  test('a split with the count and the interval left empty sends 1 and 30; one the service refuses keeps the form', async () => {
    const { page, dialogs, sent } = await signedIn();
    try {
      await openList(page, 'pagar', 'Contas a pagar');
      await action(page, 'Nova parcelada');
      await modalShown(page, 'Nova conta parcelada');
      assert.equal(await page.textContent('label[for="cfContato"]'), 'Fornecedor');
      assert.deepEqual(await modal(page).locator('.modalfoot .btn').allTextContents(), ['Cancelar', 'Salvar parcelas']);
      await page.fill('#cfDescricao', 'Seguro da loja');
      await page.fill('#cfValor', '0.02');
      await page.fill('#cfVencimento', day(3));
      await page.fill('#cpParcelas', '3');
      await modalButton(page, 'Salvar parcelas').click();
      await until(() => dialogs.length === 1);
      assert.deepEqual(dialogs, ['alert: O valor R$ 0,02 não cobre 3 parcelas de pelo menos R$ 0,01.']);
      assert.equal(await page.inputValue('#cfDescricao'), 'Seguro da loja');

      dialogs.length = 0;
      sent.length = 0;
      await page.fill('#cfValor', '480');
      await page.fill('#cpParcelas', '');
      await page.fill('#cpPeriodicidade', '');
      await listRedrawn(page, () => modalButton(page, 'Salvar parcelas').click());
      assert.deepEqual(dialogs, ['alert: 1 parcela(s) criada(s) com sucesso.']);
      assert.deepEqual(sent.map((s) => [s.path, s.body.tipo, s.body.fornecedor_id, s.body.parcelas, s.body.periodicidade_dias]),
        [['/financeiro-v28/parcelado', 'DESPESA', null, 1, 30]]);
      assert.equal(await page.textContent('.titlebar h1'), 'Contas a Pagar');
      await search(page, 'Seguro da loja');
      assert.deepEqual((await rows(page)).map((r) => [r[3], r[4], r[6]]), [['Seguro da loja', brl('480,00'), br(day(3))]]);
    } finally {
      await page.close();
    }
  });
});

describe('the list', () => {
  test('the search and the status filter survive every reload and a switch of kind, and start empty from another screen', async () => {
    const made = {};
    for (const [name, tipo, settleIt] of [['FIL-A aberta', 'RECEITA'], ['FIL-B recebida', 'RECEITA', true],
      ['FIL-C a pagar', 'DESPESA']]) {
      made[name] = (await account({ tipo, descricao: name, valor: 10, vencimento: day(1) })).id;
      if (settleIt) await settle(made[name]);
    }
    const { page, lists } = await signedIn();
    try {
      await openList(page, 'receber', 'Contas a receber');
      assert.deepEqual(lists, ['?unidade_id=1&tipo=RECEITA&status=TODOS&busca=']);
      await search(page, 'FIL-');
      assert.deepEqual((await situations(page)).map(([d]) => d), ['FIL-A aberta', 'FIL-B recebida']);
      await listRedrawn(page, () => page.selectOption('#finStatus', 'ABERTO'));
      assert.deepEqual(await situations(page), [['FIL-A aberta', 'Em aberto']]);
      assert.equal(await page.inputValue('#finBusca'), 'FIL-', 'changing the status keeps the search text');
      await openList(page, 'pagar', 'Contas a pagar');
      assert.deepEqual(await values(page, ['finBusca', 'finStatus']), ['FIL-', 'ABERTO']);
      assert.deepEqual(await situations(page), [['FIL-C a pagar', 'Em aberto']]);
      assert.deepEqual(lists.slice(1), ['?unidade_id=1&tipo=RECEITA&status=TODOS&busca=FIL-',
        '?unidade_id=1&tipo=RECEITA&status=ABERTO&busca=FIL-', '?unidade_id=1&tipo=DESPESA&status=ABERTO&busca=FIL-']);

      // From the detail's "Voltar", and from another screen: no filters.
      await tick(page, made['FIL-C a pagar']);
      await action(page, 'Detalhes / Baixas');
      await page.locator('.titlebar h1', { hasText: 'Conta #' }).waitFor();
      lists.length = 0;
      await listRedrawn(page, () => page.locator('.actionbar').getByRole('button', { name: 'Voltar' }).click());
      assert.equal(await page.textContent('.titlebar h1'), 'Contas a Pagar');
      await page.fill('#finBusca', 'FIL-');
      await page.evaluate(() => abrir('estoque'));
      await page.locator('#meResultado').waitFor();
      await openList(page, 'receber', 'Contas a receber');
      assert.deepEqual(await values(page, ['finBusca', 'finStatus']), ['', 'TODOS']);
      assert.deepEqual(lists, ['?unidade_id=1&tipo=DESPESA&status=TODOS&busca=', '?unidade_id=1&tipo=RECEITA&status=TODOS&busca=']);
    } finally {
      await page.close();
    }
  });

  test('a list of exactly the service\'s 1,000 rows says there may be more; 999 do not', async () => {
    // Loja Shopping holds only these.
    const post = (n) => asAdmin(sys.service, 'POST', '/financeiro-v28/contas', { unidade_id: 2, tipo: 'DESPESA',
      descricao: `Lote ${n}`, valor: 1, vencimento: day(30) });
    const notice = 'Mostrando os primeiros 1.000 lançamentos. Use a busca ou o filtro de situação para ver os demais.';
    for (let n = 0; n < 999; n += 20) {
      await Promise.all(Array.from({ length: Math.min(20, 999 - n) }, (_, k) => post(n + k)));
    }
    const { page } = await signedIn();
    try {
      await page.selectOption('#unitSel', '2');
      await openList(page, 'pagar', 'Contas a pagar');
      assert.equal(await page.locator('#finTabela tbody tr').count(), 999);
      assert.equal(await page.locator('.mv-fin-limite').count(), 0);
      await post(999);
      await listRedrawn(page, () => page.locator('.toolbar').getByRole('button', { name: 'Buscar' }).click());
      assert.equal(await page.locator('#finTabela tbody tr').count(), 1000);
      assert.equal(await page.textContent('.mv-fin-limite'), notice);
      await listRedrawn(page, () => page.selectOption('#finStatus', 'PAGO'));
      assert.equal(await page.locator('#finTabela tbody tr').count(), 0);
      assert.equal(await page.locator('.mv-fin-limite').count(), 0);

      // Printed as soon as the first rows are drawn, before the others
      // could be: every row is printed.
      await listRedrawn(page, () => page.selectOption('#finStatus', 'TODOS'));
      const [drawn, printed] = await page.evaluate(async () => {
        let rowsPrinted = null;
        window.print = () => { window.mvPrinted += 1; rowsPrinted = document.querySelectorAll('#finTabela tbody tr').length; };
        await abrir('pagar', 'Contas a pagar');
        const first = document.querySelectorAll('#finTabela tbody tr').length;
        Array.from(document.querySelectorAll('.mv-fin-acoes .btn')).find((b) => b.textContent === 'Imprimir relatório').click();
        return [first, rowsPrinted];
      });
      assert.deepEqual([drawn, printed], [60, 1000]);
      assert.equal(await page.evaluate(() => window.mvPrinted), 1);
      await page.emulateMedia({ media: 'print' });
      assert.deepEqual(await page.$$eval('.titlebar, .toolbar', (els) => els.map((e) => getComputedStyle(e).display)),
        ['none', 'none', 'none']);
      await page.emulateMedia({ media: 'screen' });
    } finally {
      await page.close();
    }
  });

  test('a list the user may not read shows the title bar and the service\'s message', async () => {
    const user = await createUser(sys.service, { perfil: 'VENDEDOR', allowed: ['pdv_vender'] });
    const { page } = await signedIn(user.usuario, user.senha);
    try {
      await page.evaluate(() => abrir('receber', 'Contas a receber'));
      await page.locator('#conteudo .notice').waitFor();
      assert.equal(await page.textContent('.titlebar h1'), 'Contas a Receber');
      assert.equal(await page.textContent('#conteudo .notice'), 'Você não tem permissão para esta ação.');
      assert.deepEqual(await page.$$eval('#conteudo > *', (els) => els.map((e) => e.className)), ['titlebar', 'notice']);
    } finally {
      await page.close();
    }
  });
});
