// Clients and suppliers in the browser, against the real agent and service:
// the list with its single selection and search, the four-tab form (a CPF
// refused by the service, then accepted; the values shaped as sent), a
// client's sales history with its total, the statement with its sums, and
// the empty history.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import { NBSP, asAdmin, countPrints, createUser, freshPage, signIn, openTill } from './lib/client.js';
import { shopDay, shownDay as shown } from './lib/finance.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD } from './lib/system.js';

const sys = systemWithBrowser();


// A signed-in page recording the dialogs it shows (accepted at once) and the
// bodies of the contact writes it sends.
async function signedIn(usuario = 'admin', senha = ADMIN_PASSWORD) {
  const page = await freshPage(sys.browser);
  const dialogs = [];
  const writes = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.accept(); });
  page.on('request', (r) => {
    const url = new URL(r.url());
    if ((r.method() === 'POST' || r.method() === 'PUT') && /^\/(clientes|fornecedores)-v28/.test(url.pathname)) {
      writes.push({ method: r.method(), path: url.pathname, body: JSON.parse(r.postData()) });
    }
  });
  await signIn(page, usuario, senha);
  await countPrints(page);
  return { page, dialogs, writes };
}

async function openList(page, kind) {
  await page.evaluate((k) => abrir(k), kind);
  await page.locator('.mv-ct-tabela').waitFor();
}

async function tableRows(page, selector = '#conteudo table') {
  return page.$$eval(`${selector} tbody tr`, (trs) => trs.map((tr) => Array.from(tr.cells).map((c) => c.textContent)));
}

// Clicks a toolbar button and waits for the request it sends to be answered.
async function clickAndWait(page, name, pathPattern) {
  await Promise.all([
    page.waitForResponse((r) => pathPattern.test(new URL(r.url()).pathname), { timeout: 15000 }),
    page.locator('#conteudo').getByRole('button', { name, exact: true }).click(),
  ]);
}

async function rowOf(page, nome) {
  const rows = await tableRows(page, '.mv-ct-tabela');
  return rows.find((r) => r[2] === nome);
}

async function selectRow(page, nome) {
  await page.locator('.mv-ct-tabela tbody tr', { hasText: nome }).first().click();
}

describe('the list and the form', () => {
  test('an invalid CPF is refused with the service\'s message and the form stays; a valid one is saved and listed', async () => {
    const { page, dialogs, writes } = await signedIn();
    try {
      await openList(page, 'clientes');
      assert.equal(await page.textContent('.titlebar h1'), 'Clientes');
      assert.equal(await page.getAttribute('#ctBusca', 'placeholder'), 'Buscar');
      assert.deepEqual(await page.$$eval('.toolbar .btn', (bs) => bs.map((b) => [b.textContent, b.className])), [
        ['Buscar', 'btn'], ['Novo cliente', 'btn primary'], ['Editar', 'btn'], ['Vendas', 'btn'], ['Extrato', 'btn'],
        ['Imprimir lista', 'btn']]);
      assert.deepEqual(await page.$$eval('.mv-ct-tabela th', (ths) => ths.map((th) => th.textContent)),
        ['', 'ID', 'Cliente', 'Documento', 'Telefone', 'Celular', 'E-mail', 'Cidade', 'Limite', 'Vendedor', 'Ativo']);
      assert.deepEqual(await rowOf(page, 'Ana Souza'), ['○', '1', 'Ana Souza', '123.456.789-09', '(11) 98888-1111', '',
        'ana.souza@example.com', 'São Paulo', `R$${NBSP}0,00`, '', 'SIM']);

      await page.getByRole('button', { name: 'Novo cliente' }).click();
      assert.equal(await page.textContent('.mv-v28-modal h2'), 'Novo cliente');
      assert.deepEqual(await page.$$eval('.mv-tab', (ts) => ts.map((t) => t.textContent)),
        ['Dados', 'Endereço', 'Financeiro', 'Observações']);
      assert.equal(await page.isChecked('#ct_ativo'), true);
      await page.fill('#ct_nome', '  Marta Gomes  ');
      await page.fill('#ct_documento', '111.444.777-34');
      await page.locator('#ctSalvar').click();
      await page.waitForFunction(() => !document.getElementById('ctSalvar').disabled, null, { timeout: 15000 });
      assert.deepEqual(dialogs, ['CPF inválido: confira os dígitos.']);
      assert.equal(await page.locator('#mv-modal-v28').count(), 1);

      await page.fill('#ct_documento', '111.444.777-35');
      await page.locator('#ctSalvar').click();
      await page.locator('#mv-modal-v28').waitFor({ state: 'detached', timeout: 15000 });
      await page.locator('.mv-ct-tabela tbody tr', { hasText: 'Marta Gomes' }).waitFor();
      assert.equal(writes.length, 2);
      assert.deepEqual(writes[1], { method: 'POST', path: '/clientes-v28', body: {
        nome: 'Marta Gomes', documento: '111.444.777-35', rg_ie: '', telefone: '', telefone2: '', celular: '',
        email: '', cep: '', logradouro: '', numero: '', complemento: '', bairro: '', cidade: '',
        categoria_financeira: '', observacao: '', tipo_pessoa: 'FISICA', condicao_pagamento: '', uf: '',
        codigo_municipio: '', limite_credito: 0, credito_ilimitado: false, ativo: true, vendedor_id: null } });
      assert.equal((await rowOf(page, 'Marta Gomes'))[3], '111.444.777-35');
      await saveScreenshot(page, 'contacts-list');
    } finally {
      await page.close();
    }
  });

  test('a selection is gone after a search, and the toolbar then asks for one', async () => {
    const { page, dialogs } = await signedIn();
    try {
      await openList(page, 'clientes');
      await selectRow(page, 'Bruno Lima');
      const marks = await page.$$eval('.mv-ct-tabela tbody tr', (trs) => trs.map((tr) => [tr.cells[0].textContent,
        tr.cells[2].textContent, getComputedStyle(tr).backgroundColor, getComputedStyle(tr).cursor]));
      assert.deepEqual(marks.filter((m) => m[0] === '●'), [['●', 'Bruno Lima', 'rgb(238, 245, 255)', 'pointer']]);
      assert.equal(marks.filter((m) => m[0] === '○').length, marks.length - 1);

      await page.fill('#ctBusca', 'BRUNO');
      await clickAndWait(page, 'Buscar', /^\/clientes-v28$/);
      assert.deepEqual((await tableRows(page, '.mv-ct-tabela')).map((r) => [r[0], r[2]]), [['○', 'Bruno Lima']]);
      await page.getByRole('button', { name: 'Editar' }).click();
      assert.deepEqual(dialogs, ['Selecione um cliente.']);
      assert.equal(await page.locator('#mv-modal-v28').count(), 0);
    } finally {
      await page.close();
    }
  });

  test('unlimited credit lists "Ilimitado" and keeps its limit; UF and IBGE code are shaped as sent', async () => {
    const { page, writes } = await signedIn();
    try {
      await openList(page, 'clientes');
      await page.getByRole('button', { name: 'Novo cliente' }).click();
      await page.fill('#ct_nome', 'Bar do Léo');
      await page.selectOption('#ct_tipo_pessoa', 'JURIDICA');
      await page.fill('#ct_documento', '11.222.333/0001-81');
      await page.click('#ctAba_end');
      assert.equal(await page.isVisible('#ct_uf'), true);
      assert.equal(await page.isVisible('#ct_nome'), false);
      await page.locator('#ct_uf').pressSequentially('pa');
      // Seven characters with a hyphen, as many as the field takes.
      await page.locator('#ct_codigo_municipio').pressSequentially('150-140');
      await page.click('#ctAba_fin');
      await page.fill('#ct_limite_credito', '500');
      await page.check('#ct_credito_ilimitado');
      await page.locator('#ctSalvar').click();
      await page.locator('#mv-modal-v28').waitFor({ state: 'detached', timeout: 15000 });
      await page.locator('.mv-ct-tabela tbody tr', { hasText: 'Bar do Léo' }).waitFor();

      const sent = writes.at(-1).body;
      assert.deepEqual([sent.uf, sent.codigo_municipio, sent.limite_credito, sent.credito_ilimitado],
        ['PA', '150140', 500, true]);
      assert.equal((await rowOf(page, 'Bar do Léo'))[8], 'Ilimitado');
      const stored = (await asAdmin(sys.service, 'GET', '/clientes-v28?mostrar_inativos=true&busca=' +
        encodeURIComponent('Bar do Léo')))[0];
      assert.deepEqual([stored.uf, stored.codigo_municipio, stored.limite_credito, stored.credito_ilimitado],
        ['PA', '150140', 500, true]);
    } finally {
      await page.close();
    }
  });

  test('"Ativo" is ticked for a record without it and clear for one with false', async () => {
    const { page } = await signedIn();
    try {
      await openList(page, 'clientes');
      const ativo = async (record) => {
        await page.evaluate((r) => { _v28Clientes.push(r); return contatoFormV28('clientes', r.id); }, record);
        await page.locator('#ct_ativo').waitFor({ state: 'attached' });
        const checked = await page.isChecked('#ct_ativo');
        await page.getByRole('button', { name: 'Cancelar' }).click();
        return checked;
      };
      assert.equal(await ativo({ id: 9001, nome: 'Sem ativo' }), true);
      assert.equal(await ativo({ id: 9002, nome: 'Inativo', ativo: false }), false);
    } finally {
      await page.close();
    }
  });

  test('the supplier form carries the financial fields and the linked seller, and sends them', async () => {
    const { page, writes } = await signedIn();
    try {
      await openList(page, 'fornecedores');
      assert.equal(await page.textContent('.titlebar h1'), 'Fornecedores');
      assert.deepEqual(await page.$$eval('.mv-ct-tabela th', (ths) => ths.map((th) => th.textContent)),
        ['', 'ID', 'Fornecedor', 'Documento', 'Telefone', 'Celular', 'E-mail', 'Cidade', 'Pagamento', 'Ativo']);
      await page.getByRole('button', { name: 'Novo fornecedor' }).click();
      assert.equal(await page.textContent('.mv-v28-modal h2'), 'Novo fornecedor');
      await page.fill('#ct_nome', 'Embalagens Paraná');
      await page.click('#ctAba_fin');
      assert.deepEqual(await page.$$eval('#ct_condicao_pagamento option', (os) => os.map((o) => o.textContent)),
        ['', 'À VISTA', '7 DIAS', '15 DIAS', '30 DIAS', '30/60', 'PERSONALIZADO']);
      assert.deepEqual(await page.$$eval('#ct_vendedor_id option', (os) => os.map((o) => o.textContent)),
        ['Nenhum', 'Juliana Castro', 'Marcos Oliveira', 'Patrícia Alves']);
      await page.fill('#ct_limite_credito', '1200.5');
      await page.selectOption('#ct_condicao_pagamento', '30 DIAS');
      await page.fill('#ct_categoria_financeira', ' Embalagens ');
      await page.selectOption('#ct_vendedor_id', { label: 'Juliana Castro' });
      await page.uncheck('#ct_ativo');
      await page.click('#ctAba_obs');
      await page.fill('#ct_observacao', 'Entrega às terças');
      await page.locator('#ctSalvar').click();
      await page.locator('#mv-modal-v28').waitFor({ state: 'detached', timeout: 15000 });
      await page.locator('.mv-ct-tabela tbody tr', { hasText: 'Embalagens Paraná' }).waitFor();

      const sent = writes.at(-1);
      assert.equal(sent.path, '/fornecedores-v28');
      assert.deepEqual([sent.body.limite_credito, sent.body.condicao_pagamento, sent.body.categoria_financeira,
        sent.body.vendedor_id, sent.body.ativo, sent.body.observacao], [1200.5, '30 DIAS', 'Embalagens', 2, false,
        'Entrega às terças']);
      const row = await rowOf(page, 'Embalagens Paraná');
      assert.deepEqual([row[8], row[9]], ['30 DIAS', 'NÃO']);

      // Opened again, the form shows what was stored.
      await selectRow(page, 'Embalagens Paraná');
      await page.getByRole('button', { name: 'Editar' }).click();
      await page.locator('#ct_vendedor_id').waitFor({ state: 'attached' });
      assert.equal(await page.textContent('.mv-v28-modal h2'), 'Editar fornecedor');
      assert.deepEqual([await page.inputValue('#ct_limite_credito'), await page.inputValue('#ct_vendedor_id'),
        await page.inputValue('#ct_condicao_pagamento'), await page.isChecked('#ct_ativo')], ['1.200,50', '2', '30 DIAS', false]);
    } finally {
      await page.close();
    }
  });
});

describe('the supplier form without the sellers', () => {
  test('a user who edits suppliers but may not read sellers opens the form, which keeps the supplier\'s seller', async () => {
    await asAdmin(sys.service, 'POST', '/fornecedores-v28', { nome: 'Papelaria Norte', tipo_pessoa: 'JURIDICA',
      vendedor_id: 2 });
    const user = await createUser(sys.service, { perfil: 'ESTOQUISTA', allowed: ['fornecedores_ver', 'fornecedores_editar'] });
    const { page, dialogs, writes } = await signedIn(user.usuario, user.senha);
    const refused = [];
    page.on('response', (r) => { if (new URL(r.url()).pathname === '/vendedores') refused.push(r.status()); });
    try {
      await openList(page, 'fornecedores');
      await selectRow(page, 'Papelaria Norte');
      await page.getByRole('button', { name: 'Editar' }).click();
      await page.locator('#ct_vendedor_id').waitFor({ state: 'attached' });
      assert.equal(await page.textContent('.mv-v28-modal h2'), 'Editar fornecedor');
      assert.deepEqual(refused, [403]);
      assert.deepEqual(dialogs, []);
      // Only "Nenhum" and the supplier's own seller, chosen.
      assert.deepEqual(await page.$$eval('#ct_vendedor_id option', (os) => os.map((o) => [o.value, o.textContent])),
        [['', 'Nenhum'], ['2', 'Juliana Castro']]);
      assert.equal(await page.inputValue('#ct_vendedor_id'), '2');
      await page.fill('#ct_nome', 'Papelaria Norte Ltda');
      await page.locator('#ctSalvar').click();
      await page.locator('#mv-modal-v28').waitFor({ state: 'detached', timeout: 15000 });
      assert.deepEqual(dialogs, []);
      assert.deepEqual([writes.at(-1).method, writes.at(-1).body.nome, writes.at(-1).body.vendedor_id],
        ['PUT', 'Papelaria Norte Ltda', 2]);
    } finally {
      await page.close();
    }
  });
});

describe('history and statement', () => {
  test('a client\'s sales with their total, printed; a contact without history shows an empty table and R$ 0,00', async () => {
    const client = await asAdmin(sys.service, 'POST', '/clientes-v28', { nome: 'Helena Prado', tipo_pessoa: 'FISICA' });
    // 2 x 18,90 and 3 x 4,99: R$ 37,80 and R$ 14,97, R$ 52,77 in all.
    await openTill(sys.service, 1, 1);
    await openTill(sys.service, 2, 3);
    await asAdmin(sys.service, 'POST', '/vendas', { unidade_id: 1, caixa_terminal_id: 1, forma_pagamento: 'PIX',
      cliente_id: client.id, itens: [{ produto_id: 1, quantidade: 2 }] });
    await asAdmin(sys.service, 'POST', '/vendas', { unidade_id: 2, caixa_terminal_id: 3, forma_pagamento: 'DINHEIRO', cliente_id: client.id,
      valor_recebido: 20, itens: [{ produto_id: 2, quantidade: 3 }] });
    const { page } = await signedIn();
    try {
      await openList(page, 'clientes');
      await selectRow(page, 'Helena Prado');
      await clickAndWait(page, 'Vendas', /\/vendas$/);
      await page.locator('.neg-table').waitFor();
      assert.equal(await page.textContent('.titlebar h1'), 'Vendas - Helena Prado');
      assert.deepEqual(await page.$$eval('.actionbar .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Voltar', 'btn'], ['Imprimir relatório de vendas', 'btn primary']]);
      assert.deepEqual(await page.$$eval('.neg-table th', (ths) => ths.map((th) => th.textContent)),
        ['Venda', 'Data', 'Total', 'Pagamento', 'Status', 'Loja']);
      const rows = await tableRows(page, '.neg-table');
      assert.deepEqual(rows.map((r) => [r[2], r[3], r[4], r[5]]), [
        [`R$${NBSP}14,97`, 'DINHEIRO', 'CONCLUIDA', 'Loja Shopping'],
        [`R$${NBSP}37,80`, 'PIX', 'CONCLUIDA', 'Loja Centro']]);
      assert.equal(await page.textContent('.mv-ct-total'), `TOTAL COMPRADO: R$${NBSP}52,77`);
      await page.getByRole('button', { name: 'Imprimir relatório de vendas' }).click();
      assert.equal(await page.evaluate(() => window.mvPrinted), 1);

      await page.getByRole('button', { name: 'Voltar' }).click();
      await page.locator('.mv-ct-tabela').waitFor();
      assert.equal(await page.textContent('.titlebar h1'), 'Clientes');

      // A supplier has no purchases yet: the empty table and a zero total.
      await openList(page, 'fornecedores');
      await selectRow(page, 'Hortifrúti Ceasa');
      await clickAndWait(page, 'Compras', /\/compras$/);
      await page.locator('.neg-table').waitFor();
      assert.equal(await page.textContent('.titlebar h1'), 'Compras - Hortifrúti Ceasa');
      assert.deepEqual(await page.$$eval('.neg-table th', (ths) => ths.map((th) => th.textContent)),
        ['Compra', 'Data', 'Documento', 'Total', 'Pagamento', 'Status', 'Loja']);
      assert.deepEqual(await tableRows(page, '.neg-table'), []);
      assert.equal(await page.textContent('.mv-ct-total'), `TOTAL COMPRADO: R$${NBSP}0,00`);
    } finally {
      await page.close();
    }
  });

  test('"TOTAL COMPRADO" adds completed sales and purchases only: a reopened order\'s sale and a reversed purchase are listed, not added', async () => {
    const client = await asAdmin(sys.service, 'POST', '/clientes-v28', { nome: 'Joana Reis', tipo_pessoa: 'FISICA' });
    // 2 x 18,90 = R$ 37,80 sold; an order of 1 x 27,90 finalised, then reopened (its sale cancelled).
    await openTill(sys.service, 1, 1);
    await asAdmin(sys.service, 'POST', '/vendas', { unidade_id: 1, caixa_terminal_id: 1, forma_pagamento: 'PIX',
      cliente_id: client.id, itens: [{ produto_id: 1, quantidade: 2 }] });
    const order = await asAdmin(sys.service, 'POST', '/pedidos-venda', { unidade_id: 1, cliente_id: client.id,
      vendedor_id: null, forma_pagamento: 'PRAZO', parcelas: 1, desconto: 0, observacao: '', observacao_interna: '',
      itens: [{ produto_id: 3, quantidade: 1, preco: 27.9, desconto: 0 }] });
    await asAdmin(sys.service, 'POST', `/pedidos-venda/${order.id}/finalizar`,
      { deposito_id: 1, caixa_terminal_id: null, valor_recebido: 0 });
    await asAdmin(sys.service, 'POST', `/pedidos-venda/${order.id}/reabrir`);
    // 2 x 5,00 = R$ 10,00 bought; 1 x 30,00 bought, then reversed.
    const supplier = await asAdmin(sys.service, 'POST', '/fornecedores-v28', { nome: 'Atacado Lima', tipo_pessoa: 'JURIDICA' });
    const purchase = (documento, quantidade, preco) => asAdmin(sys.service, 'POST', '/compras', {
      unidade_id: 1, deposito_id: 1, fornecedor_id: supplier.id, documento, forma_pagamento: 'DINHEIRO',
      vencimento: '', desconto: 0, observacao: '', itens: [{ produto_id: 8, quantidade, preco, desconto: 0 }] });
    await purchase('NF-10', 2, 5);
    const reversed = await purchase('NF-30', 1, 30);
    await asAdmin(sys.service, 'POST', `/compras/${reversed.id}/cancelar`);
    const { page } = await signedIn();
    try {
      await openList(page, 'clientes');
      await selectRow(page, 'Joana Reis');
      await clickAndWait(page, 'Vendas', /\/vendas$/);
      await page.locator('.mv-ct-total').waitFor();
      assert.deepEqual((await tableRows(page, '.neg-table')).map((r) => [r[2], r[3], r[4]]), [
        [`R$${NBSP}27,90`, 'PRAZO', 'CANCELADA'],
        [`R$${NBSP}37,80`, 'PIX', 'CONCLUIDA']]);
      assert.equal(await page.textContent('.mv-ct-total'), `TOTAL COMPRADO: R$${NBSP}37,80`);

      await openList(page, 'fornecedores');
      await selectRow(page, 'Atacado Lima');
      await clickAndWait(page, 'Compras', /\/compras$/);
      await page.locator('.mv-ct-total').waitFor();
      assert.deepEqual((await tableRows(page, '.neg-table')).map((r) => [r[2], r[3], r[5]]), [
        ['NF-30', `R$${NBSP}30,00`, 'CANCELADA'],
        ['NF-10', `R$${NBSP}10,00`, 'CONCLUIDA']]);
      assert.equal(await page.textContent('.mv-ct-total'), `TOTAL COMPRADO: R$${NBSP}10,00`);
    } finally {
      await page.close();
    }
  });

  test('the statement lists the client\'s accounts newest due date first with its open, overdue and paid sums', async () => {
    const client = await asAdmin(sys.service, 'POST', '/clientes-v28', { nome: 'Igor Batista', tipo_pessoa: 'FISICA' });
    const account = (descricao, valor, dias) => asAdmin(sys.service, 'POST', '/financeiro-v28/contas', {
      unidade_id: 1, tipo: 'RECEITA', descricao, valor, vencimento: shopDay(dias), cliente_id: client.id });
    // Overdue and open: R$ 100,00. Due later, R$ 50,00 of R$ 250,00 received.
    // Overdue but settled in full: R$ 80,00.
    const overdue = await account('Fiado de março', 100, -10);
    const partial = await account('Encomenda de festa', 250, 20);
    const settled = await account('Cesta básica', 80, -5);
    await asAdmin(sys.service, 'POST', `/financeiro-v28/contas/${partial.id}/baixa-parcial`, { principal: 50 });
    await asAdmin(sys.service, 'POST', `/financeiro-v28/contas/${settled.id}/quitar`, {});
    const { page } = await signedIn();
    const queries = [];
    page.on('request', (r) => {
      const url = new URL(r.url());
      if (url.pathname.endsWith('/extrato')) queries.push(url.pathname + url.search);
    });
    try {
      await openList(page, 'clientes');
      await selectRow(page, 'Igor Batista');
      await clickAndWait(page, 'Extrato', /\/extrato$/);
      await page.locator('#ctExtrato .mv-ct-total').waitFor();
      assert.equal(await page.textContent('.titlebar h1'), 'Extrato comercial e financeiro: Igor Batista');
      assert.deepEqual(await page.$$eval('.toolbar label', (ls) => ls.map((l) => l.textContent)), ['De', 'Até']);
      assert.deepEqual(await page.$$eval('.toolbar .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Atualizar', 'btn'], ['Imprimir extrato', 'btn primary'], ['Voltar', 'btn']]);
      assert.deepEqual(queries, [`/clientes-v28/${client.id}/extrato?data_ini=&data_fim=`]);
      assert.deepEqual(await page.$$eval('#ctExtrato th', (ths) => ths.map((th) => th.textContent)),
        ['ID', 'Lançamento', 'Documento', 'Parcela', 'Descrição', 'Valor', 'Vencimento', 'Status', 'Loja']);
      const rows = await tableRows(page, '#ctExtrato');
      assert.deepEqual(rows.map((r) => [r[0], r[1], r[4], r[5], r[6].slice(0, 10), r[7], r[8]]), [
        [String(partial.id), shown(shopDay(0)), 'Encomenda de festa', `R$${NBSP}250,00`, shown(shopDay(20)), 'PARCIAL', 'Loja Centro'],
        [String(settled.id), shown(shopDay(0)), 'Cesta básica', `R$${NBSP}80,00`, shown(shopDay(-5)), 'PAGO', 'Loja Centro'],
        [String(overdue.id), shown(shopDay(0)), 'Fiado de março', `R$${NBSP}100,00`, shown(shopDay(-10)), 'ABERTO', 'Loja Centro']]);
      assert.equal(await page.textContent('#ctExtrato .mv-ct-total'),
        `Em aberto: R$${NBSP}300,00 | Vencido: R$${NBSP}100,00 | Quitado: R$${NBSP}130,00`);

      // "Atualizar" sends the two days; the period holds only the later account.
      await page.fill('#ctExtratoIni', shopDay(0));
      await page.fill('#ctExtratoFim', shopDay(30));
      await page.evaluate(() => { $id('ctExtrato').innerHTML = ''; });
      await clickAndWait(page, 'Atualizar', /\/extrato$/);
      await page.locator('#ctExtrato .mv-ct-total').waitFor();
      assert.equal(queries[1], `/clientes-v28/${client.id}/extrato?data_ini=${shopDay(0)}&data_fim=${shopDay(30)}`);
      assert.deepEqual((await tableRows(page, '#ctExtrato')).map((r) => r[0]), [String(partial.id)]);
      await page.getByRole('button', { name: 'Imprimir extrato' }).click();
      assert.equal(await page.evaluate(() => window.mvPrinted), 1);
      await saveScreenshot(page, 'contacts-statement');
    } finally {
      await page.close();
    }
  });

  test('a list the service refuses shows its title and the message', async () => {
    const user = await createUser(sys.service, { perfil: 'CAIXA', allowed: ['pdv_vender'] });
    const { page } = await signedIn(user.usuario, user.senha);
    try {
      await page.evaluate(() => clientes());
      await page.locator('#conteudo .notice').waitFor();
      assert.equal(await page.textContent('.titlebar h1'), 'Clientes');
      assert.match(await page.textContent('#conteudo .notice'), /\S/);
      assert.equal(await page.locator('.mv-ct-tabela').count(), 0);
    } finally {
      await page.close();
    }
  });
});
