// Quotes in the browser, against the real agent and service: a quote written
// in the form (one line per product, the price typed last; a discount above
// the subtotal shown as R$ 0,00 and sent as typed, for the service to
// refuse), saved and printed, its view, its conversion into a sales order
// that the sales centre lists; a second quote, without a validity date,
// cancelled; declining either confirmation sends nothing.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import {
  NBSP, asAdmin, countPrints, freshPage, recordDialogs, recordWrites, signIn, tableRows, until, waitTitle,
} from './lib/client.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD, runInDatabase } from './lib/system.js';

const sys = systemWithBrowser();
const R = (text) => `R$${NBSP}${text}`;

// The shop's calendar day (São Paulo, UTC-3 all year) `days` from today, as
// YYYY-MM-DD and as DD/MM/YYYY.
function shopDay(days) {
  const d = new Date(Date.now() - 3 * 3600000 + days * 86400000);
  const iso = d.toISOString().slice(0, 10);
  return { iso, br: `${iso.slice(8, 10)}/${iso.slice(5, 7)}/${iso.slice(0, 4)}` };
}

// A quote's validity moved into the past in the service's own database: the
// service refuses a validity before today, and its clock cannot be moved.
function expireQuote(id, day) {
  runInDatabase(sys.service, 'UPDATE orcamentos SET validade_ate = ? WHERE id = ?', [day, id]);
}

// A signed-in page that records its dialogs (answered from `answers`, yes
// when none is queued) and every write it sends about quotes.
async function signedIn() {
  const page = await freshPage(sys.browser);
  const { dialogs, answers } = recordDialogs(page);
  const sent = recordWrites(page, (method, pathname) => method !== 'GET' && pathname.startsWith('/orcamentos'));
  await signIn(page, 'admin', ADMIN_PASSWORD);
  await countPrints(page);
  return { page, dialogs, answers, sent };
}

async function texts(page, selector) {
  return page.$$eval(selector, (els) => els.map((e) => e.textContent));
}

async function openList(page) {
  await page.evaluate(() => abrir('orcamentos', 'Orçamentos'));
  await page.locator('#orcLista table').waitFor();
}

// The list's row of quote `id`, waited for.
async function listRow(page, id) {
  const row = page.locator('#orcLista tbody tr', { has: page.locator(`td:first-child:text-is("${id}")`) });
  await row.waitFor();
  return row;
}

async function openForm(page) {
  await page.locator('#conteudo .toolbar').getByRole('button', { name: 'Novo orçamento' }).click();
  await page.locator('#orcProduto option').first().waitFor({ state: 'attached' });
}

// Picks a product by its code through the search box and adds it.
async function addLine(page, codigo, quantidade, preco) {
  await page.fill('#orcBusca', codigo);
  await page.fill('#orcQtd', String(quantidade));
  if (preco !== undefined) await page.fill('#orcPreco', String(preco));
  await page.locator('#orcForm').getByRole('button', { name: 'Adicionar', exact: true }).click();
}

async function summary(page) {
  return [await page.textContent('#orcSubtotal'), await page.textContent('#orcTotal')];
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

describe('quotes', () => {
  test('a quote written, saved and printed, viewed, and converted into an order the sales centre lists', async () => {
    const clientes = await asAdmin(sys.service, 'GET', '/clientes');
    const ana = clientes.find((c) => c.nome === 'Ana Souza');
    const produtos = await asAdmin(sys.service, 'GET', '/produtos?unidade_id=1');
    const cafe = produtos.find((p) => p.codigo === 'P0001');
    const arroz = produtos.find((p) => p.codigo === 'P0003');
    // A seller no longer active is listed by the service but not offered.
    await asAdmin(sys.service, 'POST', '/vendedores', {
      nome: 'Orçamento Vendedor Inativo', tipo_pessoa: 'FISICA', unidade_id: 1, ativo: false, permite_venda_prazo: true,
      comissao_pct: 0, comissao_max_pct: 0, desconto_max_pct: 0, limite_venda_prazo: 0, meta_mensal: 0,
    });
    // The quote sells coffee at 12,00, under the catalogue's 18,90: with 5,85 off it charges 72,00, 26,55 below
    // the catalogue's 98,55 (26,94 %), within the 30 % Marcos Oliveira is given here.
    runInDatabase(sys.service, 'UPDATE vendedores SET desconto_max_pct = 3000 WHERE nome = ?', ['Marcos Oliveira']);
    const { page, dialogs, answers, sent } = await signedIn();
    try {
      await openList(page);
      assert.equal(await page.textContent('.titlebar h1'), 'Orçamentos');
      assert.deepEqual(await page.$$eval('#conteudo .mv-tab', (bs) => bs.map((b) => [b.textContent,
        b.classList.contains('active')])), [['Orçamentos cadastrados', true], ['Novo orçamento', false]]);
      assert.deepEqual(await page.$$eval('#conteudo .toolbar .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Novo orçamento', 'btn primary']]);
      assert.deepEqual(await texts(page, '#orcLista th'),
        ['Nº', 'Data', 'Validade', 'Cliente', 'Vendedor', 'Status', 'Total', 'Ações']);

      await openForm(page);
      assert.equal(await page.textContent('.titlebar h1'), 'Orçamentos');
      assert.deepEqual(await page.$$eval('#conteudo .mv-tab', (bs) => bs.map((b) => [b.textContent,
        b.classList.contains('active')])), [['Orçamentos cadastrados', false], ['Novo orçamento', true]]);
      assert.deepEqual(await texts(page, '#orcForm .field label'),
        ['Loja', 'Cliente', 'Vendedor', 'Validade até', 'Desconto', 'Observação']);
      assert.equal(await page.textContent('#orcForm h3'), 'Itens');
      assert.equal(await page.getAttribute('#orcBusca', 'placeholder'), 'Código, código de barras ou produto');
      assert.equal(await page.getAttribute('#orcPreco', 'placeholder'), 'Preço');
      assert.deepEqual(await page.evaluate(() => ['orcLoja', 'orcCliente', 'orcVendedor', 'orcValidade', 'orcDesconto',
        'orcObs', 'orcQtd'].map((id) => document.getElementById(id).value)),
      ['Loja Centro', '', '', shopDay(7).iso, '0,00', '', '1']);
      assert.equal(await page.$eval('#orcLoja', (i) => i.readOnly), true);
      assert.equal(await page.$eval('#orcCliente', (s) => s.selectedOptions[0].textContent), 'Consumidor');
      // Unit 1's active sellers and the one of every unit, by name.
      assert.deepEqual(await texts(page, '#orcVendedor option'),
        ['Nenhum', 'Juliana Castro', 'Marcos Oliveira', 'Patrícia Alves']);
      assert.deepEqual(await tableRows(page, '#orcItensTabela'), []);
      assert.deepEqual(await summary(page), [R('0,00'), R('0,00')]);
      assert.deepEqual(await page.$$eval('#orcForm .actionbar .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Cancelar', 'btn'], ['Salvar orçamento', 'btn primary'], ['Salvar e imprimir', 'btn primary']]);

      // The search narrows the products and brings the price of the one selected.
      await page.fill('#orcBusca', '7891000000003');
      assert.deepEqual(await texts(page, '#orcProduto option'), [`P0003 - Arroz tipo 1 5 kg — ${R('27,90')}`]);
      assert.equal(await page.inputValue('#orcPreco'), '27,90');
      await page.fill('#orcBusca', 'CAFÉ TORRADO');
      assert.deepEqual(await texts(page, '#orcProduto option'), [`P0001 - Café torrado 500 g — ${R('18,90')}`]);
      assert.equal(await page.inputValue('#orcPreco'), '18,90');

      // Refusals on this side send nothing: no line; no product, no quantity, a negative price.
      await page.getByRole('button', { name: 'Salvar orçamento' }).click();
      assert.equal(await page.textContent('#orcMsg'), 'Adicione pelo menos um item.');
      await page.fill('#orcBusca', 'nada assim');
      assert.equal(await page.inputValue('#orcPreco'), '');
      await page.locator('#orcForm').getByRole('button', { name: 'Adicionar', exact: true }).click();
      await addLine(page, 'P0001', 0);
      await addLine(page, 'P0001', 1, -1);
      assert.deepEqual(dialogs.splice(0), ['Informe produto, quantidade e preço.', 'Informe produto, quantidade e preço.',
        'Informe produto, quantidade e preço.']);
      assert.deepEqual(await tableRows(page, '#orcItensTabela'), []);

      // The same product at 10,00 then at 12,00: one line, both quantities, the last price.
      await addLine(page, 'P0001', 2, 10);
      assert.deepEqual(await tableRows(page, '#orcItensTabela'), [['Café torrado 500 g', '2', R('10,00'), R('20,00'), 'Remover']]);
      await addLine(page, 'P0001', 1, 12);
      await addLine(page, 'P0002', 1);
      await addLine(page, 'P0003', 1.5);
      assert.deepEqual(await tableRows(page, '#orcItensTabela'), [
        ['Café torrado 500 g', '3', R('12,00'), R('36,00'), 'Remover'],
        ['Açúcar cristal 1 kg', '1', R('4,99'), R('4,99'), 'Remover'],
        ['Arroz tipo 1 5 kg', '1,5', R('27,90'), R('41,85'), 'Remover'],
      ]);
      // 36,00 + 4,99 + 41,85.
      assert.deepEqual(await summary(page), [R('82,84'), R('82,84')]);
      await page.locator('#orcItensTabela tr', { hasText: 'Açúcar' }).getByRole('button', { name: 'Remover' }).click();
      assert.deepEqual((await tableRows(page, '#orcItensTabela')).map((r) => r[0]), ['Café torrado 500 g', 'Arroz tipo 1 5 kg']);
      assert.deepEqual(await summary(page), [R('77,85'), R('77,85')]);

      // A discount above the subtotal: R$ 0,00 on screen, sent as typed, refused by the service.
      await page.fill('#orcDesconto', '80');
      assert.deepEqual(await summary(page), [R('77,85'), R('0,00')]);
      const refused = await clickForAnswer(page, page.getByRole('button', { name: 'Salvar orçamento' }), '/orcamentos');
      assert.equal(refused.status(), 422);
      const detail = (await refused.json()).detail;
      assert.ok(detail, 'the service says why');
      await until(async () => (await page.textContent('#orcMsg')) === detail);
      assert.equal(sent.splice(0)[0].body.desconto, 80);
      assert.equal(await page.textContent('.titlebar h1'), 'Orçamentos');

      // 5,85 off 77,85.
      await page.fill('#orcDesconto', '5.85');
      assert.deepEqual(await summary(page), [R('77,85'), R('72,00')]);
      await page.selectOption('#orcCliente', String(ana.id));
      await page.selectOption('#orcVendedor', { label: 'Marcos Oliveira' });
      await page.fill('#orcValidade', '2031-03-15');
      await page.fill('#orcObs', 'Entrega na sexta-feira');
      const saved = await (await clickForAnswer(page, page.getByRole('button', { name: 'Salvar e imprimir' }),
        '/orcamentos')).json();
      const marcos = (await asAdmin(sys.service, 'GET', '/vendedores?unidade_id=1')).find((v) => v.nome === 'Marcos Oliveira');
      assert.deepEqual(sent.splice(0), [{ path: '/orcamentos', body: {
        unidade_id: 1, cliente_id: ana.id, vendedor_id: marcos.id, validade_ate: '2031-03-15', desconto: 5.85,
        observacao: 'Entrega na sexta-feira', itens: [
          { produto_id: cafe.id, quantidade: 3, preco: 12, desconto: 0 },
          { produto_id: arroz.id, quantidade: 1.5, preco: 27.9, desconto: 0 }] } }]);

      // The view of the new quote, and the print dialog asked for.
      await waitTitle(page, `Orçamento #${saved.id}`);
      await until(() => page.evaluate(() => window.mvPrinted === 1));
      assert.equal(await page.textContent('#orcDoc .print-head h2'), `ORÇAMENTO #${saved.id}`);
      assert.deepEqual(await texts(page, '#orcDoc .mv-orc-linha'), [
        `Loja: Loja Centro\u2003\u2003Cliente: Ana Souza\u2003\u2003Vendedor: Marcos Oliveira`,
        `Data: ${shopDay(0).br}\u2003\u2003Validade: 15/03/2031\u2003\u2003Status: ABERTO`,
      ]);
      assert.deepEqual(await texts(page, '#orcDoc .mv-orc-linha strong'),
        ['Loja:', 'Cliente:', 'Vendedor:', 'Data:', 'Validade:', 'Status:']);
      assert.deepEqual(await texts(page, '#orcDoc th'), ['Código', 'Produto', 'Qtd.', 'Valor unit.', 'Total']);
      assert.deepEqual(await tableRows(page, '#orcDoc'), [
        ['P0001', 'Café torrado 500 g', '3', R('12,00'), R('36,00')],
        ['P0003', 'Arroz tipo 1 5 kg', '1,5', R('27,90'), R('41,85')],
      ]);
      assert.equal(await page.textContent('#orcDoc .docsummary'),
        `Subtotal: ${R('77,85')}Desconto: ${R('5,85')}Total: ${R('72,00')}`);
      assert.equal(await page.textContent('#orcDoc .mv-orc-obs'), 'Observação: Entrega na sexta-feira');
      assert.deepEqual(await page.$$eval('#orcDoc .actionbar .btn', (bs) => bs.map((b) => b.textContent)),
        ['Voltar', 'Imprimir orçamento', 'Transformar em Pedido', 'Cancelar orçamento']);
      assert.equal(await page.$eval('#orcDoc .actionbar', (a) => a.classList.contains('no-print')), true);
      await page.getByRole('button', { name: 'Imprimir orçamento' }).click();
      await until(() => page.evaluate(() => window.mvPrinted === 2));
      await saveScreenshot(page, 'quote-view');

      // In the list: its row with the open quote's actions.
      await page.getByRole('button', { name: 'Voltar' }).click();
      const row = await listRow(page, saved.id);
      assert.deepEqual(await row.locator('td').allTextContents(), [String(saved.id), shopDay(0).br, '15/03/2031',
        'Ana Souza', 'Marcos Oliveira', 'ABERTO', R('72,00'),
        'DetalhesImprimir orçamentoTransformar em PedidoCancelar orçamento']);
      await row.getByRole('button', { name: 'Imprimir orçamento' }).click();
      await waitTitle(page, `Orçamento #${saved.id}`);
      await until(() => page.evaluate(() => window.mvPrinted === 3));

      // Declining the conversion sends nothing; accepting makes order n.
      answers.push(false);
      await page.getByRole('button', { name: 'Transformar em Pedido' }).click();
      assert.deepEqual(dialogs.splice(0), ['Transformar este orçamento em Pedido de Venda?']);
      assert.deepEqual(sent, []);
      const converted = await (await clickForAnswer(page, page.getByRole('button', { name: 'Transformar em Pedido' }),
        `/orcamentos/${saved.id}/converter-pedido`)).json();
      await waitTitle(page, 'Pedidos de Venda');
      assert.deepEqual(dialogs.splice(0), ['Transformar este orçamento em Pedido de Venda?',
        `Orçamento transformado no Pedido #${converted.id}.`]);
      assert.deepEqual(sent.splice(0), [{ path: `/orcamentos/${saved.id}/converter-pedido`, body: null }]);
      const orderRow = page.locator('#pvCentralLista tbody tr', {
        has: page.locator(`td:nth-child(3):text-is("${converted.id}")`) }).filter({ hasText: 'PEDIDO' });
      await orderRow.first().waitFor();
      const orderCells = await orderRow.first().locator('td').allTextContents();
      assert.deepEqual([orderCells[1], orderCells[2], orderCells[4], orderCells[5], orderCells[6], orderCells[9],
        orderCells[10]], ['PEDIDO', String(converted.id), `ORÇAMENTO #${saved.id}`, 'Ana Souza', 'Marcos Oliveira',
        R('72,00'), 'ABERTO']);
      // The order carries the quote's items at their quoted prices.
      const order = await asAdmin(sys.service, 'GET', `/pedidos-venda/${converted.id}`);
      assert.deepEqual([order.cabecalho.orcamento_id, order.cabecalho.desconto, order.cabecalho.total],
        [saved.id, 5.85, 72]);
      assert.deepEqual(order.itens.map((i) => [i.produto_id, i.quantidade, i.preco_unitario]),
        [[cafe.id, 3, 12], [arroz.id, 1.5, 27.9]]);

      // Converted: "Pedido #n" in its row instead of the two actions; the view keeps two buttons.
      await openList(page);
      const after = await listRow(page, saved.id);
      assert.equal((await after.locator('td').allTextContents())[7],
        `DetalhesImprimir orçamentoPedido #${converted.id}`);
      await after.getByRole('button', { name: 'Detalhes' }).click();
      await waitTitle(page, `Orçamento #${saved.id}`);
      assert.deepEqual(await page.$$eval('#orcDoc .actionbar .btn', (bs) => bs.map((b) => b.textContent)),
        ['Voltar', 'Imprimir orçamento']);
      assert.equal(await page.evaluate(() => window.mvPrinted), 3);
      assert.deepEqual(dialogs, []);
    } finally {
      await page.close();
      runInDatabase(sys.service, 'UPDATE vendedores SET desconto_max_pct = 1000 WHERE nome = ?', ['Marcos Oliveira']);
    }
  });

  test('a quote without a validity date, cancelled; declining the cancellation sends nothing', async () => {
    const { page, dialogs, answers, sent } = await signedIn();
    try {
      await openList(page);
      await openForm(page);
      await addLine(page, 'P0002', 4);
      // Cleared: sent empty.
      await page.fill('#orcValidade', '');
      await page.fill('#orcDesconto', '');
      const saved = await (await clickForAnswer(page, page.getByRole('button', { name: 'Salvar orçamento' }),
        '/orcamentos')).json();
      await waitTitle(page, `Orçamento #${saved.id}`);
      const sentBody = sent.splice(0)[0].body;
      assert.deepEqual([sentBody.validade_ate, sentBody.desconto, sentBody.cliente_id, sentBody.vendedor_id,
        sentBody.observacao], ['', 0, null, null, '']);
      // Saved without printing; no client, no seller, no note.
      assert.equal(await page.evaluate(() => window.mvPrinted), 0);
      assert.deepEqual(await texts(page, '#orcDoc .mv-orc-linha'), [
        `Loja: Loja Centro\u2003\u2003Cliente: Consumidor\u2003\u2003Vendedor: `,
        `Data: ${shopDay(0).br}\u2003\u2003Validade: \u2003\u2003Status: ABERTO`,
      ]);
      assert.equal(await page.locator('#orcDoc .mv-orc-obs').count(), 0);
      // 4 × 4,99.
      assert.equal(await page.textContent('#orcDoc .docsummary'),
        `Subtotal: ${R('19,96')}Desconto: ${R('0,00')}Total: ${R('19,96')}`);

      await page.getByRole('button', { name: 'Voltar' }).click();
      const row = await listRow(page, saved.id);
      answers.push(false);
      await row.getByRole('button', { name: 'Cancelar orçamento' }).click();
      assert.deepEqual(dialogs.splice(0), ['Cancelar este orçamento?']);
      assert.deepEqual(sent, []);
      await clickForAnswer(page, row.getByRole('button', { name: 'Cancelar orçamento' }),
        `/orcamentos/${saved.id}/cancelar`);
      assert.deepEqual(dialogs.splice(0), ['Cancelar este orçamento?']);
      assert.deepEqual(sent.splice(0), [{ path: `/orcamentos/${saved.id}/cancelar`, body: null }]);
      // The list again: the cancelled quote offers neither action.
      await until(async () => (await page.locator('#orcLista tbody tr', {
        has: page.locator(`td:first-child:text-is("${saved.id}")`) }).locator('td:nth-child(6)').textContent()) === 'CANCELADO');
      const cells = await (await listRow(page, saved.id)).locator('td').allTextContents();
      assert.deepEqual([cells[2], cells[3], cells[4], cells[5], cells[6], cells[7]],
        ['', 'Consumidor', '', 'CANCELADO', R('19,96'), 'DetalhesImprimir orçamento']);
      await (await listRow(page, saved.id)).getByRole('button', { name: 'Detalhes' }).click();
      await waitTitle(page, `Orçamento #${saved.id}`);
      assert.deepEqual(await page.$$eval('#orcDoc .actionbar .btn', (bs) => bs.map((b) => b.textContent)),
        ['Voltar', 'Imprimir orçamento']);
      assert.ok((await texts(page, '#orcDoc .mv-orc-linha'))[1].endsWith('Status: CANCELADO'));
      assert.deepEqual(dialogs, []);
    } finally {
      await page.close();
    }
  });

  test('an expired quote reads VENCIDO, keeps its actions, and its conversion is refused in an alert', async () => {
    const saved = await asAdmin(sys.service, 'POST', '/orcamentos', {
      unidade_id: 1, cliente_id: null, vendedor_id: null, validade_ate: '', desconto: 0, observacao: '',
      itens: [{ produto_id: 2, quantidade: 2, preco: 4.99, desconto: 0 }] });
    expireQuote(saved.id, '2020-01-31');
    const { page, dialogs, sent } = await signedIn();
    try {
      await openList(page);
      const row = await listRow(page, saved.id);
      const cells = await row.locator('td').allTextContents();
      assert.deepEqual([cells[2], cells[5], cells[6], cells[7]], ['31/01/2020', 'VENCIDO', R('9,98'),
        'DetalhesImprimir orçamentoTransformar em PedidoCancelar orçamento']);
      await row.getByRole('button', { name: 'Detalhes' }).click();
      await waitTitle(page, `Orçamento #${saved.id}`);
      assert.deepEqual(await page.$$eval('#orcDoc .actionbar .btn', (bs) => bs.map((b) => b.textContent)),
        ['Voltar', 'Imprimir orçamento', 'Transformar em Pedido', 'Cancelar orçamento']);
      assert.ok((await texts(page, '#orcDoc .mv-orc-linha'))[1].endsWith('Validade: 31/01/2020\u2003\u2003Status: VENCIDO'));

      const refused = await clickForAnswer(page, page.getByRole('button', { name: 'Transformar em Pedido' }),
        `/orcamentos/${saved.id}/converter-pedido`);
      assert.equal(refused.status(), 409);
      await until(() => dialogs.length === 2);
      assert.deepEqual(dialogs.splice(0), ['Transformar este orçamento em Pedido de Venda?',
        'Este orçamento venceu em 31/01/2020: faça um novo orçamento com os preços de hoje.']);
      assert.deepEqual(sent.splice(0), [{ path: `/orcamentos/${saved.id}/converter-pedido`, body: null }]);
      // The view stays, and the quote is still open and unconverted.
      assert.equal(await page.textContent('.titlebar h1'), `Orçamento #${saved.id}`);
      const stored = (await asAdmin(sys.service, 'GET', `/orcamentos/${saved.id}`)).cabecalho;
      assert.deepEqual([stored.status, stored.convertido_pedido_id], ['VENCIDO', null]);
    } finally {
      await page.close();
    }
  });

  test('the form\'s "Cancelar" goes back to the list and saves nothing', async () => {
    const before = (await asAdmin(sys.service, 'GET', '/orcamentos?unidade_id=1')).length;
    const { page, sent } = await signedIn();
    try {
      await openList(page);
      await openForm(page);
      await addLine(page, 'P0001', 1);
      await page.locator('#orcForm .actionbar').getByRole('button', { name: 'Cancelar' }).click();
      await page.locator('#orcLista table').waitFor();
      assert.deepEqual(sent, []);
      assert.equal((await asAdmin(sys.service, 'GET', '/orcamentos?unidade_id=1')).length, before);
    } finally {
      await page.close();
    }
  });
});
