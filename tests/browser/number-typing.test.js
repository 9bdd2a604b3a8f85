// Numbers typed key by key as a Brazilian types them, in the real page against
// the real agent and service: a product's sale price and a stock adjustment's
// quantity reach the service as the numbers meant, a text that is no number
// is refused at its field with nothing sent, and a stored value fills its
// field in the Brazilian format; the point of sale's quantity and received
// amount; a refusal in each other kind of form. The browser runs in English,
// so nothing here leans on its language.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import { asAdmin, freshPage, NBSP, openTill, signIn, until } from './lib/client.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD } from './lib/system.js';

const MESSAGE = 'Número inválido: use 3,99 ou 1.234,56';
// What is typed, the number the page sends for it, and the price the service
// keeps in whole cents (0,125 is half a cent above 0,12, rounded up).
const ACCEPTED = [
  ['3,99', 3.99, 3.99],
  ['1.234,56', 1234.56, 1234.56],
  ['1234.56', 1234.56, 1234.56],
  ['0,125', 0.125, 0.13],
];
const REFUSED = ['3,9,9', 'abc', '1.2.3'];

const sys = systemWithBrowser();

// A signed-in page recording its dialogs and the product and stock writes it sends.
async function signedIn() {
  const page = await freshPage(sys.browser);
  const dialogs = [];
  const sent = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.accept(); });
  page.on('request', (r) => {
    const path = new URL(r.url()).pathname;
    if (r.method() !== 'GET' && (path.startsWith('/produtos') || path === '/estoque/ajuste')) {
      sent.push([r.method(), path, JSON.parse(r.postData())]);
    }
  });
  await signIn(page, 'admin', ADMIN_PASSWORD);
  return { page, dialogs, sent };
}

const modal = (page) => page.locator('#mv-modal-v28');
const field = (page, label) => modal(page).getByLabel(label, { exact: true });

// Empties a field and types the text into it key by key.
async function typeInto(locator, text) {
  await locator.fill('');
  await locator.pressSequentially(text);
}

// The message shown beside a field, and whether the field is marked invalid.
async function refusal(page, id) {
  return page.evaluate((i) => {
    const f = document.getElementById(i);
    const next = f.nextElementSibling;
    return [next && next.classList.contains('mv-numero-msg') ? next.textContent : null, f.getAttribute('aria-invalid')];
  }, id);
}

async function openProducts(page, code) {
  await page.evaluate(() => abrir('produtos', 'Produtos / Estoque'));
  await page.locator('#prodBusca').waitFor();
  await page.fill('#prodBusca', code);
  await page.getByRole('button', { name: 'Buscar', exact: true }).click();
}

async function productByCode(code) {
  const list = await asAdmin(sys.service, 'GET', `/produtos-v28?unidade_id=1&busca=${encodeURIComponent(code)}`);
  return list.find((p) => p.codigo === code);
}

describe('the product form\'s sale price', () => {
  test('"3,99", "1.234,56", "1234.56" and "0,125" reach the service as the numbers meant', async () => {
    const { page, dialogs, sent } = await signedIn();
    try {
      await openProducts(page, 'NT-P');
      for (const [i, [typed, number, kept]] of ACCEPTED.entries()) {
        const code = `NT-P${i}`;
        await page.getByRole('button', { name: 'Novo produto' }).click();
        await modal(page).waitFor();
        await field(page, 'Nome do produto').fill(`Preço digitado ${i}`);
        await field(page, 'Código interno / SKU').fill(code);
        await typeInto(field(page, 'Preço de venda'), typed);
        await modal(page).getByRole('button', { name: 'Salvar cadastro' }).click();
        await modal(page).waitFor({ state: 'detached' });
        const [method, path, body] = sent.shift();
        assert.deepEqual([method, path, body.preco], ['POST', '/produtos-v28', number], typed);
        assert.equal((await productByCode(code)).preco, kept, typed);
      }
      assert.deepEqual([sent, dialogs], [[], []]);
    } finally {
      await page.close();
    }
  });

  test('"3,9,9", "abc" and "1.2.3" are refused at the field and nothing is sent; typing takes the mark away', async () => {
    const { page, dialogs, sent } = await signedIn();
    try {
      await openProducts(page, 'NT-R');
      await page.getByRole('button', { name: 'Novo produto' }).click();
      await modal(page).waitFor();
      await field(page, 'Nome do produto').fill('Preço recusado');
      await field(page, 'Código interno / SKU').fill('NT-R1');
      for (const typed of REFUSED) {
        await typeInto(field(page, 'Preço de venda'), typed);
        assert.deepEqual(await refusal(page, 'pf_preco'), [null, null], `${typed}: no mark while typing`);
        await modal(page).getByRole('button', { name: 'Salvar cadastro' }).click();
        assert.deepEqual(await refusal(page, 'pf_preco'), [MESSAGE, 'true'], typed);
        assert.equal(await page.locator('#pf_preco_invalido').isVisible(), true, typed);
        assert.equal(await field(page, 'Preço de venda').inputValue(), typed, 'the field keeps what was typed');
        assert.equal(await page.evaluate(() => document.activeElement.id), 'pf_preco', typed);
        assert.equal(await page.locator('#pfSalvar').isEnabled(), true, typed);
      }
      await saveScreenshot(page, 'number-typing-refused-price');
      // A key typed takes the mark away until the next attempt.
      await field(page, 'Preço de venda').press('Backspace');
      assert.deepEqual(await refusal(page, 'pf_preco'), [null, null]);

      // A refused field on a tab out of sight brings its tab forward.
      await typeInto(field(page, 'Preço de venda'), '5,5');
      await modal(page).getByRole('button', { name: 'Estoque', exact: true }).click();
      await typeInto(field(page, 'Estoque mínimo'), '2,5,0');
      await modal(page).getByRole('button', { name: 'Características', exact: true }).click();
      await modal(page).getByRole('button', { name: 'Salvar cadastro' }).click();
      assert.deepEqual(await refusal(page, 'pf_estoque_minimo'), [MESSAGE, 'true']);
      assert.deepEqual([await page.isVisible('#pfPainel_est'), await page.isVisible('#pfPainel_car')], [true, false]);

      // Only this save goes out: the refused ones sent nothing before it.
      await typeInto(field(page, 'Estoque mínimo'), '2,5');
      await modal(page).getByRole('button', { name: 'Salvar cadastro' }).click();
      await modal(page).waitFor({ state: 'detached' });
      assert.equal(sent.length, 1);
      assert.deepEqual([sent[0][1], sent[0][2].preco, sent[0][2].estoque_minimo], ['/produtos-v28', 5.5, 2.5]);
      assert.deepEqual(dialogs, []);
    } finally {
      await page.close();
    }
  });

  test('a stored product fills its fields in the Brazilian format and, saved unchanged, sends the same numbers', async () => {
    await asAdmin(sys.service, 'POST', '/produtos-v28', { unidade_id: 1, nome: 'Preço formatado', codigo: 'NT-F1',
      preco: 1234.5, custo: 987.6, peso_liquido: 0.125, largura: 30, estoque_minimo: 2.5, estoque_maximo: 1500,
      aliquota_icms: 18 });
    const { page, dialogs, sent } = await signedIn();
    try {
      await openProducts(page, 'NT-F1');
      const row = page.locator('#prodLista tbody tr', { hasText: 'Preço formatado' });
      await row.getByRole('button', { name: 'Editar' }).click();
      await modal(page).waitFor();
      const shown = await page.evaluate(() => ['pf_preco', 'pf_custo', 'pf_peso_liquido', 'pf_largura', 'pf_estoque_minimo',
        'pf_estoque_maximo', 'pf_estoque_inicial', 'pf_aliquota_icms', 'pf_aliquota_pis']
        .map((id) => [id, document.getElementById(id).value, document.getElementById(id).type,
          document.getElementById(id).inputMode]));
      assert.deepEqual(shown, [
        ['pf_preco', '1.234,50', 'text', 'decimal'], ['pf_custo', '987,60', 'text', 'decimal'],
        ['pf_peso_liquido', '0,125', 'text', 'decimal'], ['pf_largura', '30', 'text', 'decimal'],
        ['pf_estoque_minimo', '2,5', 'text', 'decimal'], ['pf_estoque_maximo', '1.500', 'text', 'decimal'],
        ['pf_estoque_inicial', '0', 'text', 'decimal'], ['pf_aliquota_icms', '18', 'text', 'decimal'],
        ['pf_aliquota_pis', '0', 'text', 'decimal']]);
      assert.equal(await field(page, 'Preço de custo atual').inputValue(), `R$${NBSP}987,60`);
      await modal(page).getByRole('button', { name: 'Salvar cadastro' }).click();
      await modal(page).waitFor({ state: 'detached' });
      const [method, , body] = sent.shift();
      assert.equal(method, 'PUT');
      assert.deepEqual([body.preco, body.custo, body.peso_liquido, body.largura, body.estoque_minimo, body.estoque_maximo,
        body.aliquota_icms], [1234.5, 987.6, 0.125, 30, 2.5, 1500, 18]);
      assert.deepEqual([sent, dialogs], [[], []]);
    } finally {
      await page.close();
    }
  });
});

describe('the stock adjustment\'s quantity', () => {
  test('typed quantities are booked as meant; refused ones are marked and send nothing', async () => {
    const made = await asAdmin(sys.service, 'POST', '/produtos-v28', { unidade_id: 1, nome: 'Quantidade digitada',
      codigo: 'NT-Q1', preco: 2 });
    const { page, dialogs, sent } = await signedIn();
    const row = page.locator('#prodLista tbody tr', { hasText: 'Quantidade digitada' });
    const stock = async () => (await row.locator('td').allTextContents())[8];
    const open = async () => {
      await row.getByRole('button', { name: 'Ajustar estoque' }).click();
      await modal(page).waitFor();
    };
    try {
      await openProducts(page, 'NT-Q1');
      await row.waitFor();
      // The balance after each entry: 3,99; + 1.234,56 = 1.238,55; + 1.234,56 = 2.473,11; + 0,125 = 2.473,235.
      const balances = ['3,99', '1.238,55', '2.473,11', '2.473,235'];
      for (const [i, [typed, number]] of ACCEPTED.entries()) {
        await open();
        await typeInto(field(page, 'Quantidade'), typed);
        await modal(page).getByRole('button', { name: 'Confirmar ajuste' }).click();
        await modal(page).waitFor({ state: 'detached' });
        assert.deepEqual(sent.shift(), ['POST', '/estoque/ajuste', { unidade_id: 1, deposito_id: 1, produto_id: made.id,
          quantidade: number, tipo: 'ENTRADA', observacao: 'Ajuste manual de estoque' }], typed);
        await until(async () => (await stock()) === balances[i]);
      }

      await open();
      for (const typed of REFUSED) {
        await typeInto(field(page, 'Quantidade'), typed);
        await modal(page).getByRole('button', { name: 'Confirmar ajuste' }).click();
        assert.deepEqual(await refusal(page, 'ajQuantidade'), [MESSAGE, 'true'], typed);
      }
      await saveScreenshot(page, 'number-typing-refused-quantity');
      await typeInto(field(page, 'Quantidade'), '1,5');
      await field(page, 'Tipo').selectOption('SAIDA');
      await modal(page).getByRole('button', { name: 'Confirmar ajuste' }).click();
      await modal(page).waitFor({ state: 'detached' });
      // 2.473,235 - 1,5 = 2.471,735.
      await until(async () => (await stock()) === '2.471,735');
      assert.deepEqual(sent.map((s) => [s[1], s[2].quantidade, s[2].tipo]), [['/estoque/ajuste', 1.5, 'SAIDA']]);
      assert.deepEqual(dialogs, []);

      const moves = await asAdmin(sys.service, 'GET', '/estoque-v28/movimentos?unidade_id=1&busca=NT-Q1');
      assert.deepEqual(moves.map((m) => [m.tipo, m.quantidade]), [['SAIDA', 1.5], ['ENTRADA', 0.125],
        ['ENTRADA', 1234.56], ['ENTRADA', 1234.56], ['ENTRADA', 3.99]]);
    } finally {
      await page.close();
    }
  });
});

describe('the point of sale', () => {
  test('"1,5" of coffee, the PIX amount shown as "28,35", cash typed the Brazilian way; a received amount that is no number sends no sale', async () => {
    const coffee = (await asAdmin(sys.service, 'GET', '/produtos?unidade_id=1')).find((p) => p.nome === 'Café torrado 500 g');
    // The shop sells only at an open till: Caixa 1, the one offered first.
    await openTill(sys.service, 1, 1);
    const { page, dialogs } = await signedIn();
    const sales = [];
    page.on('request', (r) => {
      if (r.method() === 'POST' && new URL(r.url()).pathname === '/vendas') sales.push(JSON.parse(r.postData()));
    });
    try {
      await page.evaluate(() => abrir('pdv', 'Frente de Caixa'));
      await page.locator('#pdvProd [role="option"]').first().waitFor();
      await page.fill('#pdvBusca', coffee.codigo);
      await typeInto(page.locator('#pdvQtd'), '1,5');
      await page.getByRole('button', { name: 'Adicionar produto' }).click();
      assert.deepEqual(await page.evaluate(() => cart.map((i) => [i.produto_id, i.quantidade])), [[coffee.id, 1.5]]);
      assert.equal(await page.inputValue('#pdvQtd'), '1', 'ready for the next item');
      await page.getByRole('button', { name: 'Avançar para cliente' }).click();
      await page.getByRole('button', { name: 'Avançar para pagamento' }).click();

      // 1,5 x 18,90 = 28,35, put into the field as a Brazilian reads it.
      await page.selectOption('#pdvForma', 'PIX');
      assert.deepEqual([await page.inputValue('#pdvRecebido'), await page.locator('#pdvRecebido').isEditable()],
        ['28,35', false]);
      await page.selectOption('#pdvForma', 'DINHEIRO');
      // The change follows what is typed: 1.234,56 - 28,35 = 1.206,21; 30 - 28,35 = 1,65.
      for (const [typed, change] of [['1.234,56', '1.206,21'], ['3,9,9', '0,00'], ['30', '1,65'], ['abc', '0,00']]) {
        await typeInto(page.locator('#pdvRecebido'), typed);
        assert.equal(await page.textContent('#pdvTroco'), `R$${NBSP}${change}`, typed);
      }
      assert.deepEqual(await refusal(page, 'pdvRecebido'), [null, null], 'no mark while typing');
      await page.getByRole('button', { name: 'Finalizar venda' }).click();
      assert.deepEqual(await refusal(page, 'pdvRecebido'), [MESSAGE, 'true']);
      assert.equal(await page.textContent('#pdvMsg'), '');
      assert.equal(await page.isEnabled('#pdvFinalizar'), true);

      await typeInto(page.locator('#pdvRecebido'), '30');
      await page.getByRole('button', { name: 'Finalizar venda' }).click();
      await page.locator('.print-sheet').waitFor();
      assert.equal(sales.length, 1, 'the refused amount sent nothing');
      assert.deepEqual([sales[0].forma_pagamento, sales[0].valor_recebido, sales[0].itens],
        ['DINHEIRO', 30, [{ produto_id: coffee.id, quantidade: 1.5, preco: 18.9 }]]);
      assert.deepEqual(dialogs, []);
    } finally {
      await page.close();
    }
  });
});

// A field of each other kind of form, typed with a text that is no number:
// the message at the field (on its tab, brought forward, for the forms of
// tabs), no alert, and no write sent.
const FORMS = [
  { name: 'the sales order form\'s discount', open: () => novoPedidoVenda(), field: 'pvDesconto', text: 'abc',
    button: 'Salvar pedido' },
  { name: 'the quote form\'s quantity', open: () => novoOrcamento(), field: 'orcQtd', text: '3,9,9', button: 'Adicionar' },
  { name: 'the goods entry\'s unit cost', open: () => abrir('compras', 'Entrada de Mercadoria'), field: 'cpCusto',
    text: '1.2.3', button: 'Adicionar' },
  { name: 'the purchase order\'s quantity', open: () => novoPedidoCompra(), field: 'pcQtd', text: '1,2.3',
    button: 'Adicionar produto' },
  { name: 'the account form\'s amount', open: async () => { await abrir('receber', 'Contas a receber'); await contaFormV28(null); },
    fill: { cfDescricao: 'Conta recusada' }, field: 'cfValor', text: '1.23,4', button: 'Salvar' },
  { name: 'the seller form\'s commission, on a tab out of sight',
    open: async () => { await abrir('vendedores', 'Vendedores'); vendedorFormV28(); },
    fill: { vf_nome: 'Vendedor recusado' }, tabs: ['Comercial', 'Dados'], field: 'vf_comissao_pct', text: 'abc',
    button: 'Salvar vendedor', panel: 'vfPainel_com' },
  { name: 'the contact form\'s credit limit, on a tab out of sight',
    open: async () => { await abrir('clientes'); await contatoFormV28('clientes'); },
    fill: { ct_nome: 'Cliente recusado' }, tabs: ['Financeiro', 'Dados'], field: 'ct_limite_credito', text: '3,9,9',
    button: 'Salvar', panel: 'ctPainel_fin' },
];

describe('the other forms', () => {
  for (const f of FORMS) {
    test(`${f.name}: "${f.text}" is refused at the field and nothing is sent`, async () => {
      const { page, dialogs } = await signedIn();
      const writes = [];
      let marks = 0;
      page.on('request', (r) => {
        const url = new URL(r.url());
        if (r.method() !== 'GET') writes.push([r.method(), url.pathname]);
        else if (url.searchParams.has('marca')) marks += 1;
      });
      try {
        await page.evaluate(f.open);
        await page.locator(`#${f.field}`).waitFor({ state: 'attached' });
        for (const [id, value] of Object.entries(f.fill || {})) await page.fill(`#${id}`, value);
        if (f.tabs) await page.getByRole('button', { name: f.tabs[0], exact: true }).click();
        await typeInto(page.locator(`#${f.field}`), f.text);
        if (f.tabs) await page.getByRole('button', { name: f.tabs[1], exact: true }).click();
        await page.getByRole('button', { name: f.button, exact: true }).click();
        assert.deepEqual(await refusal(page, f.field), [MESSAGE, 'true']);
        assert.equal(await page.locator(`#${f.field}_invalido`).isVisible(), true);
        assert.equal(await page.inputValue(`#${f.field}`), f.text);
        if (f.panel) assert.equal(await page.isVisible(`#${f.panel}`), true);
        // A request made now arrives after any the click would have sent.
        await page.evaluate(() => fetch('/app/manifest.json?marca=1'));
        await until(() => marks === 1);
        assert.deepEqual([writes, dialogs], [[], []]);
      } finally {
        await page.close();
      }
    });
  }
});
