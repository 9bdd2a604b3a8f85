// Sales orders and the sales centre in the browser, against the real agent
// and service: an order written (lines per product and price), saved, shown
// on its printed sheet and finalised on account in three instalments from
// it, then seen in the sales centre (order and sale), in the printed list and
// in "Contas a Receber"; the toolbar's alerts as a table for a manager and the
// administrator; the administrator's edit of a finalised order (declined,
// then reopened and saved); a seller's discount limit refused with the
// service's message; finalising in a store without tills.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import {
  NBSP, asAdmin, freshPage, recordDialogs, recordWrites, signIn, tableRows, until, waitTitle,
} from './lib/client.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD, DEMO_PASSWORD, runInDatabase } from './lib/system.js';

const sys = systemWithBrowser();
const R = (text) => `R$${NBSP}${text}`;
const CENTRE_DATE = /^\d\d\/\d\d\/\d{4} \d\d:\d\d$/;

// Today on the shop's calendar (São Paulo, UTC-3 all year) moved by n days,
// as the screens show it, DD/MM/YYYY.
function day(n) {
  const d = new Date(Date.now() - 3 * 3600000);
  d.setUTCHours(12, 0, 0, 0);
  d.setUTCDate(d.getUTCDate() + n);
  const iso = d.toISOString();
  return `${iso.slice(8, 10)}/${iso.slice(5, 7)}/${iso.slice(0, 4)}`;
}

let clientCount = 0;
// A client of the test's own, so a search by its name finds only the
// test's orders and sales.
async function newClient(prefix) {
  const nome = `${prefix} ${process.pid} ${++clientCount}`;
  const made = await asAdmin(sys.service, 'POST', '/clientes-v28', { nome, tipo_pessoa: 'FISICA' });
  return { id: made.id, nome };
}

// An order written through the service (the screens under test read it).
async function newOrder(body) {
  return asAdmin(sys.service, 'POST', '/pedidos-venda', Object.assign({
    unidade_id: 1, cliente_id: null, vendedor_id: null, forma_pagamento: 'DINHEIRO', desconto: 0,
    observacao: '', observacao_interna: '', itens: [{ produto_id: 1, quantidade: 1, preco: 18.9, desconto: 0 }],
  }, body));
}

async function unitStock(produto) {
  const p = (await asAdmin(sys.service, 'GET', '/produtos?unidade_id=1')).find((x) => x.id === produto);
  return p.estoque_nuvem;
}

// Unit 2's tills set inactive (or active again) in the service's own
// database: no request makes a store without tills yet, and the service
// lists only active ones.
function setUnit2Tills(ativo) {
  runInDatabase(sys.service, 'UPDATE caixas_terminais SET ativo = ? WHERE unidade_id = 2', [ativo ? 1 : 0]);
}

// A signed-in page that records its dialogs (answered from `answers`, yes
// when none is queued), the order writes it sends, and what each print
// showed.
async function signedIn(usuario = 'admin', senha = ADMIN_PASSWORD) {
  const page = await freshPage(sys.browser);
  const { dialogs, answers } = recordDialogs(page);
  const sent = recordWrites(page, (method, pathname) => method !== 'GET' && pathname.startsWith('/pedidos-venda'),
    { withMethod: true });
  await signIn(page, usuario, senha);
  // Each print keeps what the content area held when it was printed: its
  // headings, the column labels and cells of its tables, and its other text.
  await page.evaluate(() => {
    window.mvPrints = [];
    window.print = () => {
      const c = document.getElementById('conteudo');
      window.mvPrints.push({
        headings: Array.from(c.querySelectorAll('h2')).map((h) => h.textContent),
        columns: Array.from(c.querySelectorAll('table th')).map((th) => th.textContent),
        rows: Array.from(c.querySelectorAll('table tbody tr')).map((tr) => Array.from(tr.cells).map((td) => td.textContent)),
        text: c.textContent,
      });
    };
  });
  return { page, dialogs, answers, sent };
}

async function openCentre(page) {
  await page.evaluate(() => abrir('pedidos', 'Pedidos de Venda'));
  await page.locator('#pvCentralTabela[data-inteira]').waitFor();
}

// Searches the centre and waits for the list of that search.
async function searchCentre(page, text) {
  await page.fill('#pvCentralBusca', text);
  await Promise.all([
    page.waitForResponse((r) => new URL(r.url()).pathname === '/central-vendas' &&
      new URL(r.url()).searchParams.get('busca') === text, { timeout: 15000 }),
    page.press('#pvCentralBusca', 'Enter'),
  ]);
  await page.locator('#pvCentralTabela[data-inteira]').waitFor();
}

async function selectRow(page, tipo, id) {
  await page.locator('#pvCentralTabela tbody tr', { hasText: tipo })
    .filter({ has: page.locator('td:nth-child(3)', { hasText: new RegExp(`^${id}$`) }) })
    .filter({ has: page.locator('td:nth-child(2)', { hasText: new RegExp(`^${tipo}$`) }) }).click();
}

// The centre's rows without their date (checked apart), sorted.
async function centreRows(page) {
  const got = await tableRows(page, '#pvCentralTabela');
  for (const r of got) assert.match(r[3], CENTRE_DATE);
  return got.map((r) => [r[0], r[1], r[2]].concat(r.slice(4))).sort((a, b) => (a[1] + a[2]).localeCompare(b[1] + b[2]));
}

async function clickForAnswer(page, locator, pathname, method = 'POST') {
  const [res] = await Promise.all([
    page.waitForResponse((r) => new URL(r.url()).pathname === pathname && r.request().method() === method,
      { timeout: 15000 }),
    locator.click(),
  ]);
  return res;
}

async function labels(page, scope) {
  return page.$$eval(`${scope} .field label`, (ls) => ls.map((l) => l.textContent));
}

async function selectedText(page, id) {
  return page.$eval(`#${id}`, (s) => s.selectedOptions[0]?.textContent);
}

async function optionTexts(page, id) {
  return page.$$eval(`#${id} option`, (os) => os.map((o) => o.textContent));
}

async function addLine(page, busca, quantidade, preco) {
  await page.fill('#pvBusca', busca);
  await page.fill('#pvQtd', quantidade);
  if (preco !== undefined) await page.fill('#pvPreco', preco);
  await page.getByRole('button', { name: 'Adicionar', exact: true }).click();
}

describe('a sales order from the form to the receivables', () => {
  test('written, saved, printed, finalised on account in three instalments, seen in the centre, the printed list and "Contas a Receber"', async () => {
    const client = await newClient('Cliente Pedido');
    const coffeeBefore = await unitStock(1);
    const riceBefore = await unitStock(3);
    const { page, dialogs, sent } = await signedIn();
    try {
      await openCentre(page);
      assert.equal(await page.textContent('.titlebar h1'), 'Pedidos de Venda');
      assert.equal(await page.textContent('.mv-pv-nota'), 'Central administrativa das vendas e criação de pedidos detalhados.');
      assert.deepEqual(await page.$$eval('#conteudo .mv-tab', (ts) => ts.map((t) => [t.textContent, t.classList.contains('active')])),
        [['Todos os pedidos / vendas', true], ['Novo pedido detalhado', false]]);
      assert.equal(await page.getAttribute('#pvCentralBusca', 'placeholder'), 'Buscar por cliente, número ou status');
      assert.deepEqual(await page.$$eval('#conteudo .toolbar .btn', (bs) => bs.map((b) => [b.textContent, b.className])), [
        ['Buscar', 'btn'], ['Atualizar', 'btn'], ['Detalhes', 'btn'], ['Finalizar / Receber', 'btn primary'],
        ['Emitir NF-e', 'btn primary'], ['Editar pedido', 'btn'], ['Imprimir lista', 'btn']]);
      assert.deepEqual(await page.$$eval('#pvCentralTabela th', (ths) => ths.map((th) => th.textContent)),
        ['', 'Tipo', 'Nº', 'Data', 'Origem', 'Cliente', 'Vendedor', 'Loja', 'Pagamento', 'Total', 'Status']);

      await page.getByRole('button', { name: 'Novo pedido detalhado' }).click();
      await waitTitle(page, 'Novo pedido de venda');
      assert.deepEqual(await labels(page, '#conteudo'),
        ['Cliente', 'Vendedor', 'Pagamento', 'Parcelas', 'Desconto', 'Observação', 'Observação interna']);
      assert.equal(await page.textContent('#conteudo h3'), 'Produtos');
      assert.deepEqual(await Promise.all(['pvCliente', 'pvVendedor', 'pvPagamento', 'pvProduto'].map((id) => selectedText(page, id))),
        ['Consumidor', 'Nenhum', 'DINHEIRO', `P0039 - Alface crespa — ${R('3,49')}`]);
      assert.deepEqual(await optionTexts(page, 'pvPagamento'), ['DINHEIRO', 'PIX', 'CARTAO', 'PRAZO']);
      assert.deepEqual(await page.evaluate(() => ['pvParcelas', 'pvDesconto', 'pvQtd', 'pvPreco', 'pvObs', 'pvObsInterna']
        .map((id) => document.getElementById(id).value)), ['1', '0,00', '1', '3,49', '', '']);
      assert.equal(await page.isDisabled('#pvParcelas'), true);
      assert.equal(await page.getAttribute('#pvBusca', 'placeholder'), 'Código, código de barras ou produto');
      assert.equal(await page.getAttribute('#pvPreco', 'placeholder'), 'Preço');
      assert.deepEqual(await page.$$eval('#conteudo .actionbar .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Cancelar', 'btn'], ['Salvar pedido', 'btn primary']]);
      // Inactive sellers are not offered.
      assert.deepEqual(await optionTexts(page, 'pvVendedor'), ['Nenhum', 'Juliana Castro', 'Marcos Oliveira', 'Patrícia Alves']);

      // The form's refusals send nothing.
      await page.getByRole('button', { name: 'Salvar pedido' }).click();
      assert.equal(await page.textContent('#pvMsg'), 'Adicione pelo menos um produto.');
      for (const [quantidade, preco] of [['0', '1'], ['1', '-1'], ['1', '']]) await addLine(page, '', quantidade, preco);
      assert.deepEqual(dialogs.splice(0), Array(3).fill('Informe produto, quantidade e preço.'));

      // The search narrows the products and the price follows the one selected.
      await page.fill('#pvBusca', 'CAFÉ TORR');
      assert.deepEqual(await optionTexts(page, 'pvProduto'), [`P0001 - Café torrado 500 g — ${R('18,90')}`]);
      assert.equal(await page.inputValue('#pvPreco'), '18,90');
      // The same product at the same price sums; at another price it is a line of its own.
      await addLine(page, 'café torr', '1');
      await addLine(page, 'café torr', '0.5');
      await addLine(page, 'café torr', '1', '17');
      await addLine(page, 'arroz', '2');
      await addLine(page, 'sal refinado', '3');
      await page.locator('#pvItensTabela tbody tr', { hasText: 'Sal refinado' }).getByRole('button', { name: 'Remover' }).click();
      assert.deepEqual(await tableRows(page, '#pvItensTabela'), [
        ['Café torrado 500 g', '1,5', R('18,90'), R('28,35'), 'Remover'],
        ['Café torrado 500 g', '1', R('17,00'), R('17,00'), 'Remover'],
        ['Arroz tipo 1 5 kg', '2', R('27,90'), R('55,80'), 'Remover']]);
      assert.deepEqual([await page.textContent('#pvSubtotal'), await page.textContent('#pvTotal')], [R('101,15'), R('101,15')]);
      // A discount above the subtotal shows a total of zero.
      await page.fill('#pvDesconto', '200');
      assert.equal(await page.textContent('#pvTotal'), R('0,00'));
      await page.fill('#pvDesconto', '2.15');
      assert.deepEqual([await page.textContent('#pvSubtotal'), await page.textContent('#pvTotal')], [R('101,15'), R('99,00')]);

      await page.selectOption('#pvCliente', { label: client.nome });
      await page.selectOption('#pvVendedor', { label: 'Marcos Oliveira' });
      await page.selectOption('#pvPagamento', 'PRAZO');
      assert.equal(await page.isDisabled('#pvParcelas'), false);
      await page.fill('#pvParcelas', '3');
      await page.fill('#pvObs', 'Entregar pela manhã');
      await page.fill('#pvObsInterna', 'Pediu desconto no arroz');
      const saved = await clickForAnswer(page, page.getByRole('button', { name: 'Salvar pedido' }), '/pedidos-venda');
      assert.equal(saved.status(), 201);
      const orderId = (await saved.json()).id;
      assert.deepEqual(sent.splice(0), [{ method: 'POST', path: '/pedidos-venda', body: {
        unidade_id: 1, cliente_id: client.id, vendedor_id: 1, forma_pagamento: 'PRAZO', parcelas: 3, desconto: 2.15,
        observacao: 'Entregar pela manhã', observacao_interna: 'Pediu desconto no arroz', itens: [
          { produto_id: 1, quantidade: 1.5, preco: 18.9, desconto: 0 },
          { produto_id: 1, quantidade: 1, preco: 17, desconto: 0 },
          { produto_id: 3, quantidade: 2, preco: 27.9, desconto: 0 }] } }]);

      // The printed order sheet of the new order.
      await waitTitle(page, `Pedido de Venda #${orderId}`);
      const stored = await asAdmin(sys.service, 'GET', `/pedidos-venda/${orderId}`);
      const cells = await page.$$eval('.mv-order-cell', (cs) => cs.map((c) => [c.firstChild.textContent, c.lastChild.textContent]));
      // Stored in UTC, shown on São Paulo's clock, three hours behind.
      const local = new Date(Date.parse(`${stored.cabecalho.criado_em}Z`) - 3 * 3600000).toISOString();
      assert.equal(cells[1][1],
        `${local.slice(8, 10)}/${local.slice(5, 7)}/${local.slice(0, 4)} ${local.slice(11, 16)}`);
      assert.deepEqual(cells, [['Cliente', client.nome], ['Data', cells[1][1]], ['Vendedor', 'Marcos Oliveira'],
        ['Loja', 'Loja Centro'], ['Pagamento', 'PRAZO'], ['Status', 'ABERTO']]);
      assert.deepEqual(await tableRows(page, '.mv-order-items'), [
        ['P0001', 'Café torrado 500 g', 'UN', '1,5', R('18,90'), R('28,35')],
        ['P0001', 'Café torrado 500 g', 'UN', '1', R('17,00'), R('17,00')],
        ['P0003', 'Arroz tipo 1 5 kg', 'UN', '2', R('27,90'), R('55,80')]]);
      assert.deepEqual(await page.$$eval('.mv-order-totals > div', (ds) => ds.map((d) => d.textContent)),
        [`Subtotal${R('101,15')}`, `Desconto${R('2,15')}`, `Total do pedido${R('99,00')}`]);
      assert.equal(await page.textContent('.mv-order-notes'), 'ObservaçõesEntregar pela manhã');
      assert.equal((await page.textContent('#conteudo')).includes('Pediu desconto'), false);
      await page.getByRole('button', { name: 'Imprimir pedido' }).click();
      assert.equal(await page.evaluate(() => window.mvPrints.length), 1);
      await saveScreenshot(page, 'sales-order-sheet');

      // Finalised from the sheet's button: on account, no till.
      await page.getByRole('button', { name: 'Finalizar pedido / lançar no caixa' }).click();
      await page.locator('#pfDeposito').waitFor();
      assert.equal(await page.textContent('.mv-v28-modal h2'), `Finalizar Pedido #${orderId}`);
      assert.deepEqual(await labels(page, '.mv-v28-modal'),
        ['Depósito para baixa do estoque', 'Terminal de caixa', 'Forma de pagamento', 'Valor recebido']);
      assert.deepEqual(await optionTexts(page, 'pfDeposito'), ['Depósito principal', 'Prateleira da loja']);
      assert.equal(await selectedText(page, 'pfDeposito'), 'Depósito principal');
      assert.deepEqual(await optionTexts(page, 'pfTerminal'), ['Sem terminal', 'Caixa 1', 'Caixa 2']);
      assert.equal(await selectedText(page, 'pfTerminal'), 'Sem terminal');
      assert.deepEqual([await page.inputValue('#pfForma'), await page.getAttribute('#pfForma', 'readonly')], ['PRAZO', '']);
      assert.deepEqual([await page.inputValue('#pfRecebido'), await page.isEditable('#pfRecebido')], ['0,00', false]);
      assert.equal(await page.textContent('.mv-v28-modal .notice'), 'Finalização operacional. O sistema cria a venda, ' +
        'baixa o estoque, lança o financeiro e registra o valor no caixa selecionado. Para DINHEIRO, PIX e CARTÃO o ' +
        'terminal é obrigatório.');
      assert.deepEqual(await page.$$eval('.mv-v28-modal .modalfoot .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Cancelar', 'btn'], ['Finalizar pedido e lançar no caixa', 'btn primary']]);
      await saveScreenshot(page, 'sales-order-finalisation');
      const done = await clickForAnswer(page, page.getByRole('button', { name: 'Finalizar pedido e lançar no caixa' }),
        `/pedidos-venda/${orderId}/finalizar`);
      const saleId = (await done.json()).venda_id;
      assert.deepEqual(sent.splice(0), [{ method: 'POST', path: `/pedidos-venda/${orderId}/finalizar`,
        body: { deposito_id: 1, caixa_terminal_id: null, valor_recebido: 0 } }]);
      await waitTitle(page, 'Pedidos de Venda');
      assert.deepEqual(dialogs.splice(0), [`Pedido finalizado. Venda #${saleId} criada.`]);
      assert.equal(await page.locator('#mv-modal-v28').count(), 0);
      // Stock left the deposit: 1,5 + 1 coffee, 2 rice.
      assert.equal(Math.round((coffeeBefore - await unitStock(1)) * 1000), 2500);
      assert.equal(Math.round((riceBefore - await unitStock(3)) * 1000), 2000);

      // Both rows in the centre: the order and its sale.
      await page.locator('#pvCentralTabela[data-inteira]').waitFor();
      await searchCentre(page, client.nome);
      const both = [
        ['○', 'PEDIDO', String(orderId), 'PEDIDO', client.nome, 'Marcos Oliveira', 'Loja Centro', 'PRAZO', R('99,00'), 'FINALIZADO'],
        ['○', 'VENDA', String(saleId), 'PEDIDO', client.nome, 'Marcos Oliveira', 'Loja Centro', 'PRAZO', R('99,00'), 'CONCLUIDA']];
      assert.deepEqual(await centreRows(page), both);
      await selectRow(page, 'VENDA', saleId);
      assert.deepEqual(await page.$$eval('#pvCentralTabela tbody tr', (trs) => trs.map((tr) =>
        [tr.cells[1].textContent, tr.cells[0].textContent, getComputedStyle(tr).backgroundColor, getComputedStyle(tr).cursor])),
      (await tableRows(page, '#pvCentralTabela')).map((r) => r[1] === 'VENDA'
        ? ['VENDA', '●', 'rgb(238, 245, 255)', 'pointer'] : [r[1], '○', 'rgba(0, 0, 0, 0)', 'pointer']));
      await saveScreenshot(page, 'sales-centre');

      // The printed list: every row and the sum of both, whatever their kind.
      await page.getByRole('button', { name: 'Imprimir lista' }).click();
      const printed = (await page.evaluate(() => window.mvPrints))[1];
      assert.deepEqual(printed.headings, ['MERVANA - PEDIDOS E VENDAS']);
      assert.deepEqual(printed.columns, ['Tipo', 'Nº', 'Data', 'Origem', 'Cliente', 'Vendedor', 'Loja', 'Pagamento', 'Total', 'Status']);
      assert.deepEqual(printed.rows.map((r) => [r[0], r[1], r[9], r[8]]).sort(), [
        ['PEDIDO', String(orderId), 'FINALIZADO', R('99,00')], ['VENDA', String(saleId), 'CONCLUIDA', R('99,00')]]);
      assert.equal(await page.locator('.mv-pv-impressao').count(), 0);
      assert.ok(printed.text.endsWith(`TOTAL: ${R('198,00')}`), printed.text);
      // The screen comes back as it was: the search typed, the selection.
      assert.equal(await page.inputValue('#pvCentralBusca'), client.nome);
      assert.equal(await page.textContent('#pvCentralTabela tr.sel td:nth-child(3)'), String(saleId));

      // "Contas a Receber": three instalments of 33,00, due in 30, 60 and 90 days.
      await page.evaluate(() => abrir('receber', 'Contas a Receber'));
      await page.locator('#finTabela table[data-inteira]').waitFor();
      const receivables = (await tableRows(page, '#finTabela'))
        .filter((r) => r[4] === `Venda #${saleId} (pedido #${orderId})`)
        .map((r) => [r[2], r[5], r[7]])
        .sort((a, b) => a[2].split('/').reverse().join('').localeCompare(b[2].split('/').reverse().join('')));
      assert.deepEqual(receivables, [
        [client.nome, R('33,00'), day(30)], [client.nome, R('33,00'), day(60)], [client.nome, R('33,00'), day(90)]]);
    } finally {
      await page.close();
    }
  });
});

describe('the toolbar', () => {
  test('each action tests its selection, kind, status and user in order', async () => {
    const client = await newClient('Cliente Barra');
    const open = await newOrder({ cliente_id: client.id, forma_pagamento: 'CARTAO' });
    const closed = await newOrder({ cliente_id: client.id, forma_pagamento: 'PRAZO' });
    const sale = (await asAdmin(sys.service, 'POST', `/pedidos-venda/${closed.id}/finalizar`,
      { deposito_id: 1, caixa_terminal_id: null, valor_recebido: 0 })).venda_id;

    // A finalised order goes to the invoice's emission, which the demo
    // company's fiscal settings block with the service's reasons.
    const preflight = await asAdmin(sys.service, 'GET', `/fiscal/pedidos/${closed.id}/preflight`);
    assert.equal(preflight.ok, false);
    const blockedInvoice = `NF-e ainda bloqueada:\n\n${preflight.erros.join('\n')}`;

    const NONE = null;
    const OPEN = ['PEDIDO', open.id];
    const CLOSED = ['PEDIDO', closed.id];
    const SALE = ['VENDA', sale];
    // user, selection, button → the alert it shows.
    const cases = [
      ['gerente', NONE, 'Detalhes', 'Selecione um pedido ou venda.'],
      ['gerente', NONE, 'Finalizar / Receber', 'Selecione um pedido para finalizar.'],
      ['gerente', NONE, 'Emitir NF-e', 'Selecione um pedido de venda para emitir a NF-e.'],
      ['gerente', NONE, 'Editar pedido', 'Selecione um pedido.'],
      ['gerente', SALE, 'Finalizar / Receber', 'Esta operação é somente para pedidos em aberto.'],
      ['gerente', SALE, 'Emitir NF-e', 'Somente o administrador pode emitir NF-e.'],
      ['gerente', SALE, 'Editar pedido', 'Selecione um pedido de venda, não uma venda.'],
      ['gerente', CLOSED, 'Finalizar / Receber', `O pedido #${closed.id} já está FINALIZADO.`],
      ['gerente', CLOSED, 'Emitir NF-e', 'Somente o administrador pode emitir NF-e.'],
      ['gerente', OPEN, 'Editar pedido', 'Somente o administrador da conta pode editar pedidos fechados.'],
      ['admin', OPEN, 'Emitir NF-e', 'Finalize o pedido antes de emitir a NF-e. Status atual: ABERTO.'],
      ['admin', SALE, 'Emitir NF-e', 'Selecione um PEDIDO de venda. Para vendas do PDV, abra os detalhes da venda.'],
      ['admin', CLOSED, 'Emitir NF-e', blockedInvoice],
      ['admin', CLOSED, 'Finalizar / Receber', `O pedido #${closed.id} já está FINALIZADO.`],
    ];
    for (const usuario of ['gerente', 'admin']) {
      const { page, dialogs, sent } = await signedIn(usuario, usuario === 'admin' ? ADMIN_PASSWORD : DEMO_PASSWORD);
      try {
        await openCentre(page);
        await searchCentre(page, client.nome);
        assert.deepEqual((await centreRows(page)).map((r) => [r[1], r[2], r[9]]), [
          ['PEDIDO', String(open.id), 'ABERTO'], ['PEDIDO', String(closed.id), 'FINALIZADO'], ['VENDA', String(sale), 'CONCLUIDA']]);
        for (const [who, selection, button, alertText] of cases.filter((c) => c[0] === usuario)) {
          // The selection is cleared only by opening the screen again.
          if (!selection) {
            await openCentre(page);
            await searchCentre(page, client.nome);
          } else {
            await selectRow(page, selection[0], selection[1]);
          }
          await page.locator('#conteudo .toolbar').getByRole('button', { name: button, exact: true }).click();
          await until(async () => dialogs.length > 0, 5000);
          assert.deepEqual([who, selection, button, dialogs.splice(0)], [who, selection, button, [alertText]]);
          assert.equal(await page.textContent('.titlebar h1'), 'Pedidos de Venda');
        }
        assert.deepEqual(sent, []);
      } finally {
        await page.close();
      }
    }

    const { page, dialogs } = await signedIn();
    try {
      await openCentre(page);
      await searchCentre(page, client.nome);
      // A card order: the till is required and the amount received stays 0.
      await selectRow(page, 'PEDIDO', open.id);
      await page.getByRole('button', { name: 'Finalizar / Receber' }).click();
      await page.locator('#pfTerminal').waitFor();
      assert.deepEqual(await optionTexts(page, 'pfTerminal'), ['Caixa 1', 'Caixa 2']);
      assert.deepEqual([await page.inputValue('#pfForma'), await page.inputValue('#pfRecebido'),
        await page.isEditable('#pfRecebido')], ['CARTAO', '0,00', false]);
      await page.locator('.mv-v28-modal').getByRole('button', { name: 'Cancelar' }).click();
      assert.equal(await page.locator('#mv-modal-v28').count(), 0);

      // A search that leaves the selection out: the selection stays.
      await searchCentre(page, 'nenhum cliente tem este nome');
      assert.deepEqual(await tableRows(page, '#pvCentralTabela'), []);
      for (const button of ['Finalizar / Receber', 'Emitir NF-e']) {
        await page.locator('#conteudo .toolbar').getByRole('button', { name: button, exact: true }).click();
        await until(async () => dialogs.length > 0, 5000);
        assert.deepEqual(dialogs.splice(0), ['Pedido não encontrado.']);
      }
      await page.getByRole('button', { name: 'Detalhes' }).click();
      await waitTitle(page, `Pedido de Venda #${open.id}`);

      // The same number may be an order and a sale: "Detalhes" opens the row's own view.
      await openCentre(page);
      await selectRow(page, 'VENDA', sale);
      await page.getByRole('button', { name: 'Detalhes' }).click();
      await waitTitle(page, `Venda #${sale}`);
    } finally {
      await page.close();
    }
  });
});

describe('the administrator edits an order', () => {
  test('a finalised order: declining sends nothing; confirmed, it is reopened, loaded and saved', async () => {
    const client = await newClient('Cliente Edição');
    const order = await newOrder({
      cliente_id: client.id, vendedor_id: 1, forma_pagamento: 'PRAZO', parcelas: 2, desconto: 1.5,
      observacao: 'Nota impressa', observacao_interna: 'Nota interna',
      itens: [{ produto_id: 1, quantidade: 2, preco: 18.9, desconto: 0.8 }, { produto_id: 3, quantidade: 1, preco: 27.9, desconto: 0 }],
    });
    const sale = (await asAdmin(sys.service, 'POST', `/pedidos-venda/${order.id}/finalizar`,
      { deposito_id: 1, caixa_terminal_id: null, valor_recebido: 0 })).venda_id;
    const { page, dialogs, answers, sent } = await signedIn();
    try {
      await openCentre(page);
      await searchCentre(page, client.nome);
      await selectRow(page, 'PEDIDO', order.id);
      const question = `O pedido #${order.id} está FINALIZADO. Para editar, o sistema precisa reabri-lo e estornar ` +
        'automaticamente estoque/financeiro quando aplicável. Continuar?';
      answers.push(false);
      await page.getByRole('button', { name: 'Editar pedido' }).click();
      await until(async () => dialogs.length > 0, 5000);
      assert.deepEqual(dialogs.splice(0), [question]);
      assert.deepEqual(sent, []);
      assert.equal(await page.textContent('.titlebar h1'), 'Pedidos de Venda');

      await page.getByRole('button', { name: 'Editar pedido' }).click();
      await waitTitle(page, `Editar pedido #${order.id}`);
      assert.deepEqual(dialogs.splice(0), [question]);
      assert.deepEqual(sent.splice(0), [{ method: 'POST', path: `/pedidos-venda/${order.id}/reabrir`, body: null }]);
      assert.equal(await page.textContent('#conteudo .notice'), 'Edição administrativa. Alterações ficam registradas no ' +
        'histórico. Pedido com NF-e autorizada não pode ser alterado.');
      assert.deepEqual(await Promise.all(['pvCliente', 'pvVendedor', 'pvPagamento'].map((id) => selectedText(page, id))),
        [client.nome, 'Marcos Oliveira', 'PRAZO']);
      assert.deepEqual(await page.evaluate(() => ['pvParcelas', 'pvDesconto', 'pvObs', 'pvObsInterna']
        .map((id) => document.getElementById(id).value)), ['2', '1,50', 'Nota impressa', 'Nota interna']);
      assert.deepEqual(await tableRows(page, '#pvItensTabela'), [
        ['Café torrado 500 g', '2', R('18,90'), R('37,80'), 'Remover'],
        ['Arroz tipo 1 5 kg', '1', R('27,90'), R('27,90'), 'Remover']]);
      // The totals shown leave the item discounts out.
      assert.deepEqual([await page.textContent('#pvSubtotal'), await page.textContent('#pvTotal')], [R('65,70'), R('64,20')]);
      assert.deepEqual(await page.$$eval('#conteudo .actionbar .btn', (bs) => bs.map((b) => b.textContent)),
        ['Cancelar', 'Salvar alterações']);
      // The coffee at the same price sums on its line and keeps its discount.
      await addLine(page, 'café torr', '1');
      await page.locator('#pvItensTabela tbody tr', { hasText: 'Arroz' }).getByRole('button', { name: 'Remover' }).click();
      await clickForAnswer(page, page.getByRole('button', { name: 'Salvar alterações' }), `/pedidos-venda/${order.id}`, 'PUT');
      await waitTitle(page, 'Pedidos de Venda');
      assert.deepEqual(dialogs.splice(0), [`Pedido #${order.id} atualizado pelo administrador.`]);
      assert.deepEqual(sent.splice(0), [{ method: 'PUT', path: `/pedidos-venda/${order.id}`, body: {
        unidade_id: 1, cliente_id: client.id, vendedor_id: 1, forma_pagamento: 'PRAZO', parcelas: 2, desconto: 1.5,
        observacao: 'Nota impressa', observacao_interna: 'Nota interna',
        itens: [{ produto_id: 1, quantidade: 3, preco: 18.9, desconto: 0.8 }] } }]);

      // Before: 2 × 18,90 − 0,80 + 27,90 − 1,50 = 63,40; after: 3 × 18,90 − 0,80 − 1,50 = 54,40.
      // The sale of the first finalisation is cancelled.
      await searchCentre(page, client.nome);
      assert.deepEqual((await centreRows(page)).map((r) => [r[1], r[2], r[8], r[9]]), [
        ['PEDIDO', String(order.id), R('54,40'), 'ABERTO'], ['VENDA', String(sale), R('63,40'), 'CANCELADA']]);

      // An open order is edited without a question; "Cancelar" sends nothing.
      await selectRow(page, 'PEDIDO', order.id);
      await page.getByRole('button', { name: 'Editar pedido' }).click();
      await waitTitle(page, `Editar pedido #${order.id}`);
      await page.getByRole('button', { name: 'Cancelar' }).click();
      await waitTitle(page, 'Pedidos de Venda');
      assert.deepEqual([dialogs, sent], [[], []]);
    } finally {
      await page.close();
    }
  });
});

describe("a seller's terms", () => {
  test('a discount above the seller\'s maximum is refused with the service\'s message on the form\'s line', async () => {
    const { page, sent } = await signedIn();
    try {
      await page.evaluate(() => novoPedidoVenda());
      await waitTitle(page, 'Novo pedido de venda');
      await page.selectOption('#pvVendedor', { label: 'Marcos Oliveira' });
      await addLine(page, 'café torr', '1', '18.90');
      // 2,00 off the catalogue's 18,90 is 10,58...%, shown rounded up, above his 10 %.
      await page.fill('#pvDesconto', '2');
      const res = await clickForAnswer(page, page.getByRole('button', { name: 'Salvar pedido' }), '/pedidos-venda');
      assert.equal(res.status(), 422);
      assert.equal(await page.textContent('#pvMsg'),
        'O vendedor Marcos Oliveira pode conceder no máximo 10,00% de desconto; este pedido tem 10,59%.');
      // The form keeps what was typed.
      assert.equal(await page.textContent('.titlebar h1'), 'Novo pedido de venda');
      assert.deepEqual(await tableRows(page, '#pvItensTabela'), [['Café torrado 500 g', '1', R('18,90'), R('18,90'), 'Remover']]);
      assert.equal(await page.inputValue('#pvDesconto'), '2');
      assert.equal(await page.isEnabled('#pvSalvarBtn'), true);
      assert.equal(sent.length, 1);
    } finally {
      await page.close();
    }
  });
});

describe('a store without tills', () => {
  test('a PIX order is refused before any dialog; an order on account offers "Sem terminal" alone and sends null', async () => {
    const client = await newClient('Cliente Loja 2');
    const pix = await newOrder({ unidade_id: 2, cliente_id: client.id, forma_pagamento: 'PIX' });
    const prazo = await newOrder({ unidade_id: 2, cliente_id: client.id, forma_pagamento: 'PRAZO' });
    setUnit2Tills(false);
    const { page, dialogs, sent } = await signedIn();
    try {
      assert.deepEqual(await asAdmin(sys.service, 'GET', '/caixas-terminais?unidade_id=2'), []);
      await page.evaluate(() => { unidadeId = 2; });
      await openCentre(page);
      await searchCentre(page, client.nome);
      await selectRow(page, 'PEDIDO', pix.id);
      await page.getByRole('button', { name: 'Finalizar / Receber' }).click();
      await until(async () => dialogs.length > 0, 5000);
      assert.deepEqual(dialogs.splice(0), ['Cadastre e abra um caixa nesta unidade antes de finalizar esta venda.']);
      assert.equal(await page.locator('#mv-modal-v28').count(), 0);

      await selectRow(page, 'PEDIDO', prazo.id);
      await page.getByRole('button', { name: 'Finalizar / Receber' }).click();
      await page.locator('#pfTerminal').waitFor();
      assert.deepEqual(await optionTexts(page, 'pfTerminal'), ['Sem terminal']);
      assert.deepEqual(await optionTexts(page, 'pfDeposito'), ['Depósito principal', 'Estoque reserva']);
      const done = await clickForAnswer(page, page.getByRole('button', { name: 'Finalizar pedido e lançar no caixa' }),
        `/pedidos-venda/${prazo.id}/finalizar`);
      const saleId = (await done.json()).venda_id;
      await waitTitle(page, 'Pedidos de Venda');
      assert.deepEqual(dialogs.splice(0), [`Pedido finalizado. Venda #${saleId} criada.`]);
      assert.deepEqual(sent, [{ method: 'POST', path: `/pedidos-venda/${prazo.id}/finalizar`,
        body: { deposito_id: 3, caixa_terminal_id: null, valor_recebido: 0 } }]);
    } finally {
      setUnit2Tills(true);
      await page.close();
    }
  });
});
