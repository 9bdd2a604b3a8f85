// Purchasing in the browser, against the real agent and service: a purchase
// order written, saved, opened and printed as its field list, and received
// into a deposit (the stock and costs read back from the service); a goods
// entry with its TOTAL, the discount the service refuses, and the purchase
// it books; the history with its filter, its document and receipt sheets and
// a reversal that takes the stock back out; a long history drawn and printed
// whole; the menu keys; and screens that cannot open.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import {
  NBSP, asAdmin, countPrints, createUser, freshPage, recordDialogs, recordWrites, signIn, tableRows, until, waitTitle,
} from './lib/client.js';
import { SHOWN_TIME } from './lib/finance.js';
import { systemWithBrowser } from './lib/fixture.js';
import { nfeXml } from './lib/nfe.js';
import { ADMIN_PASSWORD } from './lib/system.js';

const sys = systemWithBrowser();
const R = (text) => `R$${NBSP}${text}`;

// Products of the test's own, without opening stock, so every balance and
// cost read back comes from what the screens booked.
async function newProduct(codigo, nome, custo) {
  return asAdmin(sys.service, 'POST', '/produtos-v28', {
    unidade_id: 1, codigo, nome, categoria: 'Compras à prova', custo, preco: custo * 2, estoque_inicial: 0,
  });
}

// The product's cost and unit-wide stock as the service lists them.
async function costAndStock(id) {
  const p = (await asAdmin(sys.service, 'GET', '/produtos?unidade_id=1')).find((x) => x.id === id);
  return { custo: p.custo, estoque: p.estoque_nuvem };
}

// The product's movements in a deposit of unit 1, newest first.
async function movements(codigo, deposito) {
  const list = await asAdmin(sys.service, 'GET',
    `/estoque-v28/movimentos?unidade_id=1&deposito_id=${deposito}&busca=${encodeURIComponent(codigo)}`);
  return list.map((m) => ({ tipo: m.tipo, quantidade: m.quantidade, saldo: m.saldo_apos, origem: m.origem,
    ref: m.referencia_id }));
}

// A signed-in page that records its dialogs (answered from `answers`, yes
// when none is queued) and the bodies of the purchasing writes it sends.
async function signedIn(usuario = 'admin', senha = ADMIN_PASSWORD) {
  const page = await freshPage(sys.browser);
  const { dialogs, answers } = recordDialogs(page);
  const sent = recordWrites(page, (method, pathname) =>
    method === 'POST' && /^\/(pedidos-compra|compras)(\/|$)/.test(pathname));
  await signIn(page, usuario, senha);
  await countPrints(page);
  return { page, dialogs, answers, sent };
}


// The rows of a table that the filter leaves shown.
async function shownRows(page, selector) {
  return page.$$eval(`${selector} tbody tr`, (trs) => trs.filter((tr) => tr.style.display !== 'none')
    .map((tr) => Array.from(tr.cells).map((c) => c.textContent)));
}

async function labels(page, scope) {
  return page.$$eval(`${scope} .field label`, (ls) => ls.map((l) => l.textContent));
}

// Clicks and waits for the answer of the request it sends to `path`.
async function clickForAnswer(page, locator, path) {
  const [res] = await Promise.all([
    page.waitForResponse((r) => new URL(r.url()).pathname === path && r.request().method() === 'POST',
      { timeout: 15000 }),
    locator.click(),
  ]);
  return res;
}

async function openOrders(page) {
  await page.evaluate(() => abrir('pedcompra', 'Pedidos de Compra'));
  await page.locator('#pcTabela').waitFor();
}

async function openHistory(page) {
  await page.evaluate(() => abrir('histcompras', 'Histórico de compras'));
  await page.locator('#hcTabela[data-inteira]').waitFor();
}

describe('purchase orders', () => {
  test('an order written, saved, listed, opened and printed as its fields, then received into a deposit', async () => {
    const arroz = await newProduct('TC-PA', 'Pedido teste arroz', 10);
    const leite = await newProduct('TC-PB', 'Pedido teste leite', 4.5);
    const fornecedor = (await asAdmin(sys.service, 'GET', '/fornecedores')).find((f) => f.nome === 'Laticínios Serra Verde');
    const { page, dialogs, sent } = await signedIn();
    try {
      await openOrders(page);
      assert.equal(await page.textContent('.titlebar h1'), 'Pedidos de Compra');
      assert.deepEqual(await page.$$eval('#conteudo .toolbar .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Novo pedido de compra', 'btn primary']]);
      assert.deepEqual(await page.$$eval('#pcTabela th', (ths) => ths.map((th) => th.textContent)),
        ['Nº', 'Data', 'Fornecedor', 'Previsão', 'Status', 'Total', 'Ações']);

      await page.getByRole('button', { name: 'Novo pedido de compra' }).click();
      await page.locator('#pcProduto').waitFor();
      assert.equal(await page.textContent('.mv-v28-modal h2'), 'Novo Pedido de Compra');
      assert.deepEqual(await labels(page, '.mv-v28-modal'), ['Fornecedor', 'Previsão de entrega',
        'Prazo pagamento (dias)', 'Forma de pagamento', 'Buscar produto', 'Produto', 'Quantidade', 'Custo unitário',
        'Desconto', 'Observação']);
      // The defaults: no supplier, the first product (in name order) with its cost.
      assert.deepEqual(await page.evaluate(() => ['pcFornecedor', 'pcPrevisao', 'pcPrazo', 'pcForma', 'pcQtd', 'pcCusto',
        'pcDesconto', 'pcObs'].map((id) => document.getElementById(id).value)), ['', '', '0', '', '1', '1,50', '0,00', '']);
      assert.equal(await page.$eval('#pcFornecedor', (s) => s.selectedOptions[0].textContent), 'Não informado');
      assert.equal(await page.$eval('#pcProduto', (s) => s.selectedOptions[0].textContent), 'P0039 - Alface crespa');
      assert.deepEqual(await tableRows(page, '#pcItensTabela'), [['Nenhum item adicionado.']]);
      assert.deepEqual(await page.$$eval('.mv-v28-modal .modalfoot .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Cancelar', 'btn'], ['Salvar pedido de compra', 'btn primary']]);

      await page.getByRole('button', { name: 'Salvar pedido de compra' }).click();
      await page.fill('#pcQtd', '0');
      await page.getByRole('button', { name: 'Adicionar produto' }).click();
      assert.deepEqual(dialogs.splice(0), ['Adicione pelo menos um item.', 'Informe produto e quantidade.']);

      // The same product twice: one item with the summed quantity and the second cost.
      await page.selectOption('#pcProduto', { label: 'TC-PA - Pedido teste arroz' });
      assert.equal(await page.inputValue('#pcCusto'), '10,00');
      await page.fill('#pcQtd', '2');
      await page.getByRole('button', { name: 'Adicionar produto' }).click();
      await page.selectOption('#pcProduto', { label: 'TC-PB - Pedido teste leite' });
      assert.equal(await page.inputValue('#pcCusto'), '4,50');
      await page.fill('#pcQtd', '1');
      await page.fill('#pcCusto', '5.25');
      await page.getByRole('button', { name: 'Adicionar produto' }).click();
      await page.selectOption('#pcProduto', { label: 'P0001 - Café torrado 500 g' });
      await page.getByRole('button', { name: 'Adicionar produto' }).click();
      await page.selectOption('#pcProduto', { label: 'TC-PA - Pedido teste arroz' });
      await page.fill('#pcQtd', '3');
      await page.fill('#pcCusto', '12.5');
      await page.getByRole('button', { name: 'Adicionar produto' }).click();
      assert.equal(await page.inputValue('#pcQtd'), '3');
      assert.deepEqual(await tableRows(page, '#pcItensTabela'), [
        ['Pedido teste arroz', '5', R('12,50'), R('62,50'), 'Remover'],
        ['Pedido teste leite', '1', R('5,25'), R('5,25'), 'Remover'],
        ['Café torrado 500 g', '1', R('11,90'), R('11,90'), 'Remover'],
      ]);
      await page.locator('#pcItensTabela tr', { hasText: 'Café torrado' }).getByRole('button', { name: 'Remover' }).click();
      assert.deepEqual((await tableRows(page, '#pcItensTabela')).map((r) => r[0]), ['Pedido teste arroz', 'Pedido teste leite']);

      await page.selectOption('#pcFornecedor', { label: 'Laticínios Serra Verde' });
      await page.fill('#pcPrevisao', '2030-01-15');
      await page.fill('#pcPrazo', '28');
      await page.fill('#pcForma', '  BOLETO ');
      await page.fill('#pcDesconto', '2.5');
      await page.fill('#pcObs', ' chegar cedo ');
      const saved = await (await clickForAnswer(page, page.locator('#pcSalvar'), '/pedidos-compra')).json();
      await page.locator('#mv-modal-v28').waitFor({ state: 'detached', timeout: 15000 });
      assert.deepEqual(sent.splice(0), [{ path: '/pedidos-compra', body: {
        unidade_id: 1, fornecedor_id: fornecedor.id, previsao_entrega: '2030-01-15', prazo_pagamento_dias: 28,
        forma_pagamento: 'BOLETO', desconto: 2.5, observacao: 'chegar cedo', itens: [
          { produto_id: arroz.id, quantidade: 5, preco: 12.5, desconto: 0 },
          { produto_id: leite.id, quantidade: 1, preco: 5.25, desconto: 0 }] } }]);
      assert.deepEqual(dialogs, []);

      // 62,50 + 5,25 less 2,50.
      const row = page.locator('#pcTabela tbody tr', { has: page.locator(`td:first-child:text-is("${saved.id}")`) });
      await row.waitFor();
      const cells = (await row.locator('td').allTextContents());
      assert.match(cells[1], SHOWN_TIME);
      assert.deepEqual([cells[0], ...cells.slice(2)], [String(saved.id), 'Laticínios Serra Verde', '15/01/2030', 'ABERTO',
        R('65,25'), 'AbrirImprimir pedidoReceber mercadoria']);

      // "Abrir": every field of the header, a null one empty, and the items.
      await row.getByRole('button', { name: 'Abrir' }).click();
      await waitTitle(page, `Pedido de Compra #${saved.id}`);
      const fields = await page.$$eval('.print-sheet .mv-docfield', (fs) => Object.fromEntries(fs.map((f) => {
        const label = f.querySelector('strong').textContent;
        return [label, f.textContent.slice(label.length + 2)];
      })));
      assert.match(fields['criado em'], SHOWN_TIME);
      delete fields['criado em'];
      assert.deepEqual(fields, {
        id: String(saved.id), fornecedor: 'Laticínios Serra Verde', 'previsao entrega': '15/01/2030',
        'prazo pagamento dias': '28', 'forma pagamento': 'BOLETO', subtotal: '67.75', desconto: '2.5', total: '65.25',
        observacao: 'chegar cedo', status: 'ABERTO', 'compra id': '', unidade: 'Loja Centro',
        'usuario nome': 'Administrador',
      });
      assert.equal(await page.textContent('.print-sheet h3'), 'Itens');
      assert.deepEqual(await page.$$eval('.print-sheet th', (ths) => ths.map((th) => th.textContent)),
        ['Produto', 'Qtd.', 'Preço/Custo', 'Total']);
      assert.deepEqual(await tableRows(page, '.print-sheet'), [['Pedido teste arroz', '5', R('12,50'), R('62,50')],
        ['Pedido teste leite', '1', R('5,25'), R('5,25')]]);
      assert.equal(await page.evaluate(() => window.mvPrinted), 0);

      await openOrders(page);
      await row.getByRole('button', { name: 'Imprimir pedido' }).click();
      await waitTitle(page, `Pedido de Compra #${saved.id}`);
      await page.waitForFunction(() => window.mvPrinted === 1, null, { timeout: 15000 });

      // The receipt into the shop's shelf.
      await openOrders(page);
      await row.getByRole('button', { name: 'Receber mercadoria' }).click();
      await page.locator('#rcDeposito').waitFor();
      assert.equal(await page.textContent('.mv-v28-modal h2'), 'Receber Mercadoria');
      assert.deepEqual(await labels(page, '.mv-v28-modal'), ['Depósito', 'Documento', 'Forma de pagamento',
        'Vencimento', 'Observação']);
      assert.deepEqual(await page.$$eval('#rcDeposito option', (os) => os.map((o) => [o.textContent, o.selected])),
        [['Depósito principal', true], ['Prateleira da loja', false]]);
      assert.deepEqual(await page.$$eval('.mv-v28-modal .modalfoot .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Cancelar', 'btn'], ['Receber mercadoria', 'btn primary']]);
      await page.selectOption('#rcDeposito', { label: 'Prateleira da loja' });
      await page.fill('#rcDocumento', ' NF 123 ');
      await page.fill('#rcForma', 'BOLETO');
      await page.fill('#rcVencimento', '2030-02-01');
      await page.fill('#rcObs', ' conferido ');
      const receipt = await (await clickForAnswer(page, page.locator('#rcConfirmar'),
        `/pedidos-compra/${saved.id}/receber`)).json();
      await page.locator('#mv-modal-v28').waitFor({ state: 'detached', timeout: 15000 });
      assert.deepEqual(sent.splice(0), [{ path: `/pedidos-compra/${saved.id}/receber`, body: {
        deposito_id: 2, documento: 'NF 123', forma_pagamento: 'BOLETO', vencimento: '2030-02-01', observacao: 'conferido' } }]);
      await row.locator('td', { hasText: 'Compra #' }).waitFor();
      assert.equal(await row.locator('td').last().textContent(), `AbrirImprimir pedidoCompra #${receipt.compra_id}`);
      assert.equal(await row.getByRole('button', { name: 'Receber mercadoria' }).count(), 0);
      await saveScreenshot(page, 'purchasing-orders');

      // The stock went into the shelf and the costs became the order's.
      assert.deepEqual(await costAndStock(arroz.id), { custo: 12.5, estoque: 5 });
      assert.deepEqual(await costAndStock(leite.id), { custo: 5.25, estoque: 1 });
      assert.deepEqual(await movements('TC-PA', 2), [
        { tipo: 'ENTRADA', quantidade: 5, saldo: 5, origem: 'COMPRA', ref: receipt.compra_id }]);
      assert.deepEqual(await movements('TC-PA', 1), []);
      assert.deepEqual(dialogs, []);
    } finally {
      await page.close();
    }
  });
});

describe('goods entry and history', () => {
  test('a goods entry: TOTAL as typed, the discount refused, booked; the history shows, prints and reverses it', async () => {
    const feijao = await newProduct('TC-EA', 'Entrada teste feijão', 2);
    const oleo = await newProduct('TC-EB', 'Entrada teste óleo', 8);
    const { page, dialogs, answers, sent } = await signedIn();
    try {
      await page.evaluate(() => abrir('compras', 'Entrada de Mercadoria'));
      await page.locator('#cpFinalizar').waitFor();
      assert.equal(await page.textContent('.titlebar h1'), 'Entrada de Mercadoria / Compra Efetiva');
      assert.deepEqual(await page.$$eval('#conteudo h3', (hs) => hs.map((h) => h.textContent)), ['Dados da compra', 'Itens']);
      assert.deepEqual(await labels(page, '#conteudo'), ['Fornecedor', 'Documento / Nota', 'Pagamento',
        'Vencimento (se a prazo)', 'Estoque / Depósito de entrada', 'Buscar produto', 'Produto', 'Qtd.', 'Custo unit.',
        'Desconto', 'Observação', 'TOTAL']);
      assert.deepEqual(await page.evaluate(() => ['cpFornecedor', 'cpDocumento', 'cpPagamento', 'cpVencimento',
        'cpDeposito', 'cpQtd', 'cpCusto', 'cpDesconto', 'cpObs'].map((id) => {
        const el = document.getElementById(id);
        return el.tagName === 'SELECT' ? el.selectedOptions[0].textContent : el.value;
      })), ['Fornecedor não informado', '', 'PRAZO', '', 'Depósito principal', '1', '1,50', '0,00', '']);
      assert.deepEqual(await page.$$eval('#cpPagamento option', (os) => os.map((o) => o.value)),
        ['DINHEIRO', 'PIX', 'CARTAO', 'PRAZO']);
      assert.equal(await page.textContent('#cpTotal'), R('0,00'));
      assert.deepEqual(await tableRows(page, '#cpItensTabela'), [['Nenhum item adicionado.']]);

      await page.getByRole('button', { name: 'FINALIZAR COMPRA' }).click();
      await page.getByRole('button', { name: 'Remover item selecionado' }).click();
      await page.fill('#cpQtd', '-1');
      await page.getByRole('button', { name: 'Adicionar', exact: true }).click();
      assert.deepEqual(dialogs.splice(0), ['Adicione pelo menos um item.', 'Selecione um item.',
        'Informe produto e quantidade.']);

      const add = async (label, qtd, custo) => {
        await page.selectOption('#cpProduto', { label });
        await page.fill('#cpQtd', qtd);
        if (custo !== undefined) await page.fill('#cpCusto', custo);
        await page.getByRole('button', { name: 'Adicionar', exact: true }).click();
      };
      await add('TC-EA - Entrada teste feijão', '15');
      await add('TC-EB - Entrada teste óleo', '2', '10');
      await add('P0001 - Café torrado 500 g', '1');
      await add('TC-EA - Entrada teste feijão', '25', '2.00');
      assert.deepEqual(await tableRows(page, '#cpItensTabela'), [
        ['○', 'Entrada teste feijão', '40', R('2,00'), R('80,00')],
        ['○', 'Entrada teste óleo', '2', R('10,00'), R('20,00')],
        ['○', 'Café torrado 500 g', '1', R('11,90'), R('11,90')],
      ]);
      assert.equal(await page.textContent('#cpTotal'), R('111,90'));

      // One selected row at a time, marked and tinted; the selected one is removed.
      const marks = () => page.$$eval('#cpItensTabela tbody tr', (trs) => trs.map((tr) => [tr.cells[0].textContent,
        getComputedStyle(tr).backgroundColor]));
      await page.locator('#cpItensTabela tbody tr', { hasText: 'óleo' }).click();
      await page.locator('#cpItensTabela tbody tr', { hasText: 'Café' }).click();
      assert.deepEqual(await marks(), [['○', 'rgba(0, 0, 0, 0)'], ['○', 'rgba(0, 0, 0, 0)'], ['●', 'rgb(238, 245, 255)']]);
      await page.getByRole('button', { name: 'Remover item selecionado' }).click();
      assert.deepEqual((await tableRows(page, '#cpItensTabela')).map((r) => r[1]), ['Entrada teste feijão', 'Entrada teste óleo']);
      assert.equal(await page.textContent('#cpTotal'), R('100,00'));
      await saveScreenshot(page, 'purchasing-goods-entry');

      // TOTAL follows the discount as typed, never below zero.
      for (const [desconto, total] of [['30', '70,00'], ['100', '0,00'], ['150', '0,00'], ['', '100,00']]) {
        await page.fill('#cpDesconto', desconto);
        assert.equal(await page.textContent('#cpTotal'), R(total), `desconto ${desconto}`);
      }

      // 150 off goods of 100 is sent as typed and refused by the service; the form keeps everything.
      await page.fill('#cpDesconto', '150');
      await page.selectOption('#cpPagamento', 'DINHEIRO');
      await page.fill('#cpVencimento', '2030-03-10');
      await clickForAnswer(page, page.locator('#cpFinalizar'), '/compras');
      await page.waitForFunction(() => !document.getElementById('cpFinalizar').disabled, null, { timeout: 15000 });
      // The service writes its amounts with a plain space.
      assert.deepEqual(dialogs.splice(0), ['O desconto (R$ 150,00) é maior que o total dos itens (R$ 100,00).']);
      assert.deepEqual(sent.splice(0), [{ path: '/compras', body: {
        unidade_id: 1, deposito_id: 1, fornecedor_id: null, documento: '', forma_pagamento: 'DINHEIRO',
        vencimento: '2030-03-10', desconto: 150, observacao: '', itens: [
          { produto_id: feijao.id, quantidade: 40, preco: 2, desconto: 0 },
          { produto_id: oleo.id, quantidade: 2, preco: 10, desconto: 0 }] } }]);
      assert.equal((await tableRows(page, '#cpItensTabela')).length, 2);

      await page.fill('#cpDesconto', '10');
      const booked = await (await clickForAnswer(page, page.locator('#cpFinalizar'), '/compras')).json();
      await waitTitle(page, 'Histórico de Compras');
      assert.deepEqual(dialogs.splice(0), [`Compra #${booked.id} finalizada com sucesso.`]);
      assert.equal(sent.splice(0)[0].body.desconto, 10);
      assert.deepEqual(await costAndStock(feijao.id), { custo: 2, estoque: 40 });
      assert.deepEqual(await costAndStock(oleo.id), { custo: 10, estoque: 2 });

      // The history.
      await page.locator('#hcTabela[data-inteira]').waitFor();
      assert.equal(await page.getAttribute('#hcBusca', 'placeholder'), 'Buscar');
      assert.deepEqual(await page.$$eval('#conteudo .toolbar .btn', (bs) => bs.map((b) => b.textContent)),
        ['Buscar', 'Imprimir relatório']);
      assert.deepEqual(await page.$$eval('#hcTabela th', (ths) => ths.map((th) => th.textContent)),
        ['Nº', 'Data', 'Fornecedor', 'Documento', 'Pagamento', 'Status', 'Total', 'Ações']);
      const row = page.locator('#hcTabela tbody tr', { has: page.locator(`td:first-child:text-is("${booked.id}")`) });
      const cells = await row.locator('td').allTextContents();
      assert.match(cells[1], SHOWN_TIME);
      assert.deepEqual([cells[0], ...cells.slice(2)], [String(booked.id), 'Fornecedor não informado', '', 'DINHEIRO',
        'CONCLUIDA', R('90,00'), 'DetalhesImprimir compraImprimir reciboCancelar / Estornar']);

      // The filter hides what does not hold the text, in any letter case; "Buscar" clears it.
      const all = (await tableRows(page, '#hcTabela')).length;
      await page.fill('#hcBusca', 'FORNECEDOR NÃO informado');
      const kept = await shownRows(page, '#hcTabela');
      assert.ok(kept.some((r) => r[0] === String(booked.id)));
      assert.deepEqual(kept.filter((r) => r[2] !== 'Fornecedor não informado'), []);
      await page.fill('#hcBusca', 'nada disto em linha alguma');
      assert.deepEqual(await shownRows(page, '#hcTabela'), []);
      await page.getByRole('button', { name: 'Buscar', exact: true }).click();
      await page.waitForFunction(() => document.getElementById('hcBusca').value === '', null, { timeout: 15000 });
      await page.locator('#hcTabela[data-inteira]').waitFor();
      assert.equal((await shownRows(page, '#hcTabela')).length, all);

      // The document and the receipt, printed at once.
      const sheetCases = [
        { button: 'Imprimir compra', title: `Compra #${booked.id}`, heading: `COMPRA #${booked.id}`, print: 'Imprimir compra' },
        { button: 'Imprimir recibo', title: `Recibo da Compra #${booked.id}`, heading: `RECIBO DE COMPRA #${booked.id}`,
          print: 'Imprimir recibo' },
        { button: 'Detalhes', title: `Compra #${booked.id}`, heading: `COMPRA #${booked.id}`, print: 'Imprimir compra' },
      ];
      for (const [n, c] of sheetCases.entries()) {
        await row.getByRole('button', { name: c.button }).click();
        await waitTitle(page, c.title);
        assert.deepEqual(await page.$$eval('.print-head > *', (hs) => hs.map((h) => [h.tagName, h.textContent])),
          [['H2', 'MERVANA'], ['H3', c.heading]], c.button);
        assert.deepEqual(await page.$$eval('.actionbar.no-print .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
          [['Voltar', 'btn'], [c.print, 'btn primary']], c.button);
        const lines = await page.$$eval('.print-sheet .mv-docfield', (ls) => ls.map((l) => l.textContent));
        assert.match(lines[2], /^Data: \d\d\/\d\d\/\d{4} \d\d:\d\d$/);
        assert.deepEqual([...lines.slice(0, 2), ...lines.slice(3)], ['Fornecedor: Fornecedor não informado', 'Documento: -',
          'Operador: Administrador', 'Status: CONCLUIDA'], c.button);
        assert.deepEqual(await page.$$eval('.print-sheet th', (ths) => ths.map((th) => th.textContent)),
          ['Produto', 'Qtd.', 'Custo', 'Total']);
        assert.deepEqual(await tableRows(page, '.print-sheet'), [['Entrada teste feijão', '40', R('2,00'), R('80,00')],
          ['Entrada teste óleo', '2', R('10,00'), R('20,00')]]);
        assert.equal(await page.textContent('.print-sheet .docsummary'),
          `Subtotal: ${R('100,00')}Desconto: ${R('10,00')}TOTAL: ${R('90,00')}`);
        // "Detalhes" only shows; the two print buttons print once each.
        const printed = n < 2 ? n + 1 : 2;
        await page.waitForFunction((p) => window.mvPrinted === p, printed, { timeout: 15000 });
        if (n === 1) await saveScreenshot(page, 'purchasing-receipt');
        await page.getByRole('button', { name: 'Voltar' }).click();
        await page.locator('#hcTabela[data-inteira]').waitFor();
      }
      assert.equal(await page.evaluate(() => window.mvPrinted), 2);

      // "Cancelar / Estornar": declined sends nothing; confirmed takes the stock back out.
      answers.push(false);
      await row.getByRole('button', { name: 'Cancelar / Estornar' }).click();
      assert.deepEqual(dialogs.splice(0), ['Cancelar / estornar esta compra? O estoque recebido será retirado.']);
      answers.push(true);
      await clickForAnswer(page, row.getByRole('button', { name: 'Cancelar / Estornar' }), `/compras/${booked.id}/cancelar`);
      assert.deepEqual(dialogs.splice(0), ['Cancelar / estornar esta compra? O estoque recebido será retirado.']);
      assert.deepEqual(sent.splice(0), [{ path: `/compras/${booked.id}/cancelar`, body: null }]);
      await row.getByRole('button', { name: 'Cancelar / Estornar' }).waitFor({ state: 'detached', timeout: 15000 });
      assert.deepEqual((await row.locator('td').allTextContents()).slice(5),
        ['CANCELADA', R('90,00'), 'DetalhesImprimir compraImprimir recibo']);
      assert.deepEqual(await costAndStock(feijao.id), { custo: 2, estoque: 0 });
      assert.deepEqual(await costAndStock(oleo.id), { custo: 10, estoque: 0 });
      assert.deepEqual((await movements('TC-EB', 1)).map((m) => [m.tipo, m.quantidade, m.saldo, m.origem, m.ref]),
        [['SAIDA', 2, 0, 'COMPRA', booked.id], ['ENTRADA', 2, 2, 'COMPRA', booked.id]]);
      assert.deepEqual(dialogs, []);
    } finally {
      await page.close();
    }
  });

  test('a fraction of a cent: the goods entry shows what is booked, and a sheet adds freight up to its total', async () => {
    const parafuso = await newProduct('TC-FA', 'Fração teste parafuso', 0.1);
    const arruela = await newProduct('TC-FB', 'Fração teste arruela', 1);
    const { page, dialogs, sent } = await signedIn();
    try {
      await page.evaluate(() => abrir('compras', 'Entrada de Mercadoria'));
      await page.locator('#cpFinalizar').waitFor();
      const add = async (label, qtd, custo) => {
        await page.selectOption('#cpProduto', { label });
        await page.fill('#cpQtd', qtd);
        await page.fill('#cpCusto', custo);
        await page.getByRole('button', { name: 'Adicionar', exact: true }).click();
      };
      // 10.000 x 0,125 = 1.250,00 (not 10.000 x 0,13); 1 x 1,005 = 1,01, half a cent up,
      // though the binary 1.005 is a hair under it. (Typed "1.005" would be a thousand and five.)
      await add('TC-FA - Fração teste parafuso', '10000', '0.125');
      await add('TC-FB - Fração teste arruela', '1', '1,005');
      assert.deepEqual(await tableRows(page, '#cpItensTabela'), [
        ['○', 'Fração teste parafuso', '10.000', R('0,125'), R('1.250,00')],
        ['○', 'Fração teste arruela', '1', R('1,005'), R('1,01')],
      ]);
      assert.equal(await page.textContent('#cpTotal'), R('1.251,01'));

      const booked = await (await clickForAnswer(page, page.locator('#cpFinalizar'), '/compras')).json();
      await waitTitle(page, 'Histórico de Compras');
      assert.deepEqual(dialogs.splice(0), [`Compra #${booked.id} finalizada com sucesso.`]);
      assert.deepEqual(sent.splice(0)[0].body.itens, [
        { produto_id: parafuso.id, quantidade: 10000, preco: 0.125, desconto: 0 },
        { produto_id: arruela.id, quantidade: 1, preco: 1.005, desconto: 0 }]);
      assert.equal(booked.total, 1251.01);
      const contas = (await asAdmin(sys.service, 'GET', '/financeiro-v28/contas?unidade_id=1&tipo=DESPESA'))
        .filter((c) => c.origem === 'COMPRA' && c.descricao === `Compra #${booked.id}`).map((c) => c.valor);
      assert.deepEqual(contas, [1251.01]);

      await page.locator('#hcTabela[data-inteira]').waitFor();
      const row = page.locator('#hcTabela tbody tr', { has: page.locator(`td:first-child:text-is("${booked.id}")`) });
      assert.equal((await row.locator('td').allTextContents())[6], R('1.251,01'));
      await row.getByRole('button', { name: 'Detalhes' }).click();
      await waitTitle(page, `Compra #${booked.id}`);
      assert.deepEqual(await tableRows(page, '.print-sheet'), [
        ['Fração teste parafuso', '10.000', R('0,125'), R('1.250,00')],
        ['Fração teste arruela', '1', R('1,005'), R('1,01')]]);
      assert.equal(await page.textContent('.print-sheet .docsummary'),
        `Subtotal: ${R('1.251,01')}Desconto: ${R('0,00')}TOTAL: ${R('1.251,01')}`);

      // An imported invoice charges 7,50 of freight on 400 x 0,125 = 50,00:
      // the sheet and the receipt show it, so they add up to 57,50.
      const xml = nfeXml({
        cnpj: '44555666000181', emitente: 'Distribuidora Alimentos SP', chave: '35250344555666000181550010000099011123456787',
        numero: '9901', serie: '1', emissao: '2025-03-10T10:00:00-03:00', valorTotal: '50.00', frete: '7.50',
        valorNota: '57.50', protocolo: true,
        itens: [{ codigo: 'FR-1', ean: 'SEM GTIN', descricao: 'Parafuso sextavado', ncm: '73181500', cfop: '5102',
          unidade: 'UN', quantidade: '400.0000', valorUnitario: '0.1250000000', valorTotal: '50.00' }],
      });
      const imported = await page.evaluate(async (texto) => {
        const form = new FormData();
        form.append('file', new Blob([texto], { type: 'text/xml' }), 'nota.xml');
        const r = await fetch('/fiscal/entrada/xml/importar?unidade_id=1&deposito_id=1&atualizar_custo=true' +
          '&cadastrar_produtos=true&gerar_financeiro=true', { method: 'POST', headers: { Authorization: 'Bearer ' + token },
          body: form });
        return { status: r.status, body: await r.json() };
      }, xml);
      assert.equal(imported.status, 201, JSON.stringify(imported.body));
      const compra = imported.body.compra_id;
      for (const [recibo, titulo] of [[false, `Compra #${compra}`], [true, `Recibo da Compra #${compra}`]]) {
        await page.evaluate(([id, r]) => verCompraV28(id, false, r), [compra, recibo]);
        await waitTitle(page, titulo);
        assert.deepEqual(await tableRows(page, '.print-sheet'), [['Parafuso sextavado', '400', R('0,125'), R('50,00')]]);
        assert.equal(await page.textContent('.print-sheet .docsummary'),
          `Subtotal: ${R('50,00')}Desconto: ${R('0,00')}Acréscimos (frete, seguro e impostos): ${R('7,50')}` +
          `TOTAL: ${R('57,50')}`, titulo);
      }
      assert.deepEqual(dialogs, []);
    } finally {
      await page.close();
    }
  });

  test('500 purchases: the first rows draw at once, a filter and a print take the rest in too', async () => {
    // Unit 2's history, of purchases booked through the service, documents LOTE-001 to LOTE-500.
    const posts = [];
    for (let n = 1; n <= 500; n++) {
      posts.push(() => asAdmin(sys.service, 'POST', '/compras', {
        unidade_id: 2, deposito_id: 3, fornecedor_id: null, documento: `LOTE-${String(n).padStart(3, '0')}`,
        forma_pagamento: 'DINHEIRO', vencimento: '', desconto: 0, observacao: '',
        itens: [{ produto_id: 8, quantidade: 1, preco: 1.2, desconto: 0 }] }));
    }
    while (posts.length) await Promise.all(posts.splice(0, 10).map((p) => p()));
    const { page } = await signedIn();
    try {
      await page.evaluate(() => { unidadeId = 2; });
      // Straight after drawing, before the rest comes in: the rows drawn, then
      // a print; and the same with the filter, whose match is among the last rows.
      const found = await page.evaluate(async () => {
        const count = () => document.querySelectorAll('#hcTabela tbody tr').length;
        const out = {};
        window.print = () => { out.printed = count(); };
        await historicoComprasV28();
        out.first = count();
        Array.from(document.querySelectorAll('#conteudo .toolbar .btn')).find((b) => b.textContent === 'Imprimir relatório')
          .click();
        await historicoComprasV28();
        out.again = count();
        const busca = document.getElementById('hcBusca');
        busca.value = 'lote-003';
        busca.dispatchEvent(new Event('input'));
        out.shown = Array.from(document.querySelectorAll('#hcTabela tbody tr')).filter((tr) => tr.style.display !== 'none')
          .map((tr) => tr.cells[3].textContent);
        return out;
      });
      // Newest first: LOTE-003 is the 498th row.
      assert.deepEqual(found, { first: 60, printed: 500, again: 60, shown: ['LOTE-003'] });
    } finally {
      await page.close();
    }
  });
});

describe('menu keys and screens that cannot open', () => {
  test('each key opens its screen, under the registration this version gives it', async () => {
    const { page } = await signedIn();
    try {
      const cases = [
        { key: 'pedcompra', label: 'Pedidos de Compra', title: 'Pedidos de Compra', ready: '#pcTabela' },
        { key: 'compras', label: 'Entrada de Mercadoria', title: 'Entrada de Mercadoria / Compra Efetiva', ready: '#cpFinalizar' },
        { key: 'histcompras', label: 'Histórico de compras', title: 'Histórico de Compras', ready: '#hcTabela' },
        { key: 'compras', label: 'VER HISTÓRICO', title: 'Histórico de Compras', ready: '#hcTabela' },
        // Without a label (a shortcut, a stored last screen) each key still opens its own screen.
        { key: 'histcompras', label: null, title: 'Histórico de Compras', ready: '#hcTabela' },
        { key: 'compras', label: null, title: 'Entrada de Mercadoria / Compra Efetiva', ready: '#cpFinalizar' },
      ];
      for (const c of cases) {
        await page.evaluate(() => { conteudo.innerHTML = ''; });
        await page.evaluate(([k, l]) => abrir(k, l), [c.key, c.label]);
        await page.locator(c.ready).waitFor();
        assert.equal(await page.textContent('.titlebar h1'), c.title, `${c.key} ${c.label}`);
      }
      assert.deepEqual(await page.evaluate(() => ['pedcompra', 'compras', 'histcompras'].map((k) => {
        const t = mvTelaDaChave(k);
        return [k, t.funcao, t.permissao, t.prevista];
      })), [['pedcompra', 'pedidosCompra', 'compras_criar', false], ['compras', 'compras', 'compras_criar', false],
        ['histcompras', 'compras', 'compras_ver', false]]);
      assert.deepEqual(await page.evaluate(() => mvConferirTelas()), []);
    } finally {
      await page.close();
    }
  });

  test('a refused load: a notice for the goods entry and the history, an alert for the order list', async () => {
    const noPurchases = await createUser(sys.service, { allowed: ['dashboard'] });
    const { page, dialogs } = await signedIn(noPurchases.usuario, noPurchases.senha);
    try {
      const refused = 'Você não tem permissão para esta ação.';
      for (const [key, title] of [['compras', 'Entrada de Mercadoria / Compra Efetiva'], ['histcompras', 'Histórico de Compras']]) {
        await page.evaluate((k) => abrir(k, k === 'compras' ? 'Entrada de Mercadoria' : 'Histórico de compras'), key);
        await page.locator('#conteudo .notice').waitFor();
        assert.deepEqual([await page.textContent('.titlebar h1'), await page.textContent('#conteudo .notice')],
          [title, refused], key);
      }
      await page.evaluate(() => abrir('pedcompra', 'Pedidos de Compra'));
      await until(async () => dialogs.length === 1);
      assert.deepEqual(dialogs, [refused]);
      // The screen on display stays.
      assert.equal(await page.textContent('.titlebar h1'), 'Histórico de Compras');
    } finally {
      await page.close();
    }
  });
});
