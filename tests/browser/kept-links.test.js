// Forms that pick a client, a supplier or a seller, editing a record whose
// linked one was deactivated since: the form still offers it, selected, and
// saving sends it back, so nothing is unlinked unseen. The account form, the
// administrator's edit of an order and the product form (which also sends
// back the note the invoice import wrote, a field it does not show).
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { asAdmin, freshPage, recordDialogs, recordWrites, signIn, until, waitTitle } from './lib/client.js';
import { systemWithBrowser } from './lib/fixture.js';
import { utcDay } from './lib/finance.js';
import { ADMIN_PASSWORD } from './lib/system.js';

const sys = systemWithBrowser();

async function signedIn() {
  const page = await freshPage(sys.browser);
  const { dialogs } = recordDialogs(page);
  const sent = recordWrites(page, (method) => method === 'PUT', { withMethod: true });
  await signIn(page, 'admin', ADMIN_PASSWORD);
  return { page, dialogs, sent };
}

// A contact made active, then deactivated through its own edit.
async function deactivatedContact(list, nome) {
  const made = await asAdmin(sys.service, 'POST', `/${list}-v28`, { nome, tipo_pessoa: 'FISICA' });
  await asAdmin(sys.service, 'PUT', `/${list}-v28/${made.id}`, { nome, tipo_pessoa: 'FISICA', ativo: false });
  return made.id;
}

// The value and the label of the option a select shows.
function chosen(page, id) {
  return page.evaluate((i) => {
    const s = document.getElementById(i);
    return [s.value, s.options[s.selectedIndex].textContent];
  }, id);
}

// Clicks `button` and waits for the answer to the PUT to `path`.
async function saveAndWait(page, button, path) {
  const [answer] = await Promise.all([
    page.waitForResponse((r) => r.request().method() === 'PUT' && new URL(r.url()).pathname === path,
      { timeout: 15000 }),
    button.click(),
  ]);
  assert.equal(answer.status(), 200, await answer.text());
}

describe('a deactivated link is kept by the form that edits its record', () => {
  test('the account form keeps its client', async () => {
    // The account is made while its client is active, as in a shop; then the
    // client goes inactive, and so does another never linked to it.
    const cliente = await asAdmin(sys.service, 'POST', '/clientes-v28', { nome: 'Cliente Desativada da Conta',
      tipo_pessoa: 'FISICA' });
    const conta = await asAdmin(sys.service, 'POST', '/financeiro-v28/contas', { unidade_id: 1, tipo: 'RECEITA',
      descricao: 'Fiado antigo', valor: 120, vencimento: utcDay(10), cliente_id: cliente.id });
    await asAdmin(sys.service, 'PUT', `/clientes-v28/${cliente.id}`, { nome: 'Cliente Desativada da Conta',
      tipo_pessoa: 'FISICA', ativo: false });
    const outra = await deactivatedContact('clientes', 'Outra Cliente Desativada');
    const { page, sent } = await signedIn();
    try {
      await page.evaluate(() => abrir('receber', 'Contas a receber'));
      await page.locator('#finTabela .neg-table[data-inteira]').waitFor();
      await page.check(`#finTabela .mv-fin-sel[value="${conta.id}"]`);
      await page.locator('.mv-fin-acoes').getByRole('button', { name: 'Editar', exact: true }).click();
      await page.locator('#mv-modal-v28 h2', { hasText: 'Editar Conta' }).waitFor();
      assert.deepEqual(await chosen(page, 'cfContato'), [String(cliente.id), 'Cliente Desativada da Conta']);
      assert.equal(await page.locator(`#cfContato option[value="${outra}"]`).count(), 0);
      await page.fill('#cfDescricao', 'Fiado antigo, revisto');
      await saveAndWait(page, page.locator('#mv-modal-v28 .modalfoot').getByRole('button', { name: 'Salvar', exact: true }),
        `/financeiro-v28/contas/${conta.id}`);
      assert.deepEqual(sent.map((s) => [s.path, s.body.cliente_id, s.body.descricao]),
        [[`/financeiro-v28/contas/${conta.id}`, cliente.id, 'Fiado antigo, revisto']]);
      const stored = (await asAdmin(sys.service, 'GET', `/financeiro-v28/contas/${conta.id}`)).conta;
      assert.deepEqual([stored.cliente_id, stored.descricao], [cliente.id, 'Fiado antigo, revisto']);
    } finally {
      await page.close();
    }
  });

  test('the administrator\'s edit of an order keeps its client and seller', async () => {
    const cliente = await asAdmin(sys.service, 'POST', '/clientes-v28', { nome: 'Cliente Desativado do Pedido',
      tipo_pessoa: 'FISICA' });
    const vendedor = await asAdmin(sys.service, 'POST', '/vendedores', { nome: 'Vendedor Desativado do Pedido',
      unidade_id: null, ativo: true });
    const pedido = await asAdmin(sys.service, 'POST', '/pedidos-venda', { unidade_id: 1, cliente_id: cliente.id,
      vendedor_id: vendedor.id, forma_pagamento: 'DINHEIRO', parcelas: 1, desconto: 0, observacao: '',
      observacao_interna: '', itens: [{ produto_id: 1, quantidade: 1, preco: 18.9, desconto: 0 }] });
    await asAdmin(sys.service, 'PUT', `/clientes-v28/${cliente.id}`, { nome: 'Cliente Desativado do Pedido',
      tipo_pessoa: 'FISICA', ativo: false });
    await asAdmin(sys.service, 'PUT', `/vendedores/${vendedor.id}`, { nome: 'Vendedor Desativado do Pedido',
      unidade_id: null, ativo: false });
    const { page, dialogs, sent } = await signedIn();
    try {
      await page.evaluate(() => abrir('pedidos', 'Pedidos de Venda'));
      await page.locator('#pvCentralTabela[data-inteira]').waitFor();
      await page.fill('#pvCentralBusca', 'Cliente Desativado do Pedido');
      await Promise.all([
        page.waitForResponse((r) => new URL(r.url()).pathname === '/central-vendas' &&
          new URL(r.url()).searchParams.get('busca') === 'Cliente Desativado do Pedido', { timeout: 15000 }),
        page.press('#pvCentralBusca', 'Enter'),
      ]);
      await page.locator('#pvCentralTabela[data-inteira]').waitFor();
      await page.locator('#pvCentralTabela tbody tr')
        .filter({ has: page.locator('td:nth-child(3)', { hasText: new RegExp(`^${pedido.id}$`) }) }).click();
      await page.getByRole('button', { name: 'Editar pedido' }).click();
      await waitTitle(page, `Editar pedido #${pedido.id}`);
      assert.deepEqual(await chosen(page, 'pvCliente'), [String(cliente.id), 'Cliente Desativado do Pedido']);
      assert.deepEqual(await chosen(page, 'pvVendedor'), [String(vendedor.id), 'Vendedor Desativado do Pedido']);
      await saveAndWait(page, page.getByRole('button', { name: 'Salvar alterações' }), `/pedidos-venda/${pedido.id}`);
      await waitTitle(page, 'Pedidos de Venda');
      assert.deepEqual(dialogs, [`Pedido #${pedido.id} atualizado pelo administrador.`]);
      assert.deepEqual(sent.map((s) => [s.body.cliente_id, s.body.vendedor_id]), [[cliente.id, vendedor.id]]);
      const stored = (await asAdmin(sys.service, 'GET', `/pedidos-venda/${pedido.id}`)).cabecalho;
      assert.deepEqual([stored.cliente_id, stored.vendedor_id, stored.cliente],
        [cliente.id, vendedor.id, 'Cliente Desativado do Pedido']);
    } finally {
      await page.close();
    }
  });

  test('the product form keeps its main supplier and the note it does not show', async () => {
    const fornecedor = await asAdmin(sys.service, 'POST', '/fornecedores-v28', { nome: 'Fornecedor Desativado do Produto',
      tipo_pessoa: 'JURIDICA' });
    const nota = 'Cadastrado pela importação da NF-e 123/1; revise o preço de venda.';
    const produto = await asAdmin(sys.service, 'POST', '/produtos-v28', { unidade_id: 1, codigo: 'KL-001',
      nome: 'Doce de leite 400 g', unidade: 'UN', custo: 7, preco: 12.5, fornecedor_principal_id: fornecedor.id,
      observacao: nota });
    await asAdmin(sys.service, 'PUT', `/fornecedores-v28/${fornecedor.id}`, { nome: 'Fornecedor Desativado do Produto',
      tipo_pessoa: 'JURIDICA', ativo: false });
    const { page, sent } = await signedIn();
    try {
      await page.evaluate(() => abrir('produtos', 'Produtos / Estoque'));
      await page.locator('#prodLista tbody').waitFor();
      await page.fill('#prodBusca', 'KL-001');
      await page.getByRole('button', { name: 'Buscar', exact: true }).click();
      const linha = page.locator('#prodLista tbody tr').filter({ has: page.locator('td:nth-child(3)', { hasText: 'Doce de leite 400 g' }) });
      await until(async () => (await page.locator('#prodLista tbody tr').count()) === 1 && (await linha.count()) === 1);
      await linha.getByRole('button', { name: 'Editar' }).click();
      await page.locator('#mv-modal-v28 h2', { hasText: 'Editar Produto' }).waitFor();
      assert.deepEqual(await chosen(page, 'pf_fornecedor_principal_id'),
        [String(fornecedor.id), 'Fornecedor Desativado do Produto']);
      await page.fill('#pf_preco', '13.9');
      await saveAndWait(page, page.locator('#pfSalvar'), `/produtos-v28/${produto.id}`);
      assert.deepEqual(sent.map((s) => [s.body.fornecedor_principal_id, s.body.observacao, s.body.preco]),
        [[fornecedor.id, nota, 13.9]]);
      const stored = await asAdmin(sys.service, 'GET', `/produtos-v28/${produto.id}?unidade_id=1`);
      assert.deepEqual([stored.fornecedor_principal_id, stored.observacao, stored.preco], [fornecedor.id, nota, 13.9]);
    } finally {
      await page.close();
    }
  });
});
