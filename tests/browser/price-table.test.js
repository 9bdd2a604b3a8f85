// "Tabela de Preços" in the browser, against the real agent and service: the
// screen as it opens, the markup on cost of products the test creates, the
// request each filter sends (form-encoded, unset filters left out), the empty
// result, printing without the toolbar, and the two failures.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import { NBSP, asAdmin, countPrints, createUser, freshPage, signIn } from './lib/client.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD } from './lib/system.js';

const brl = (text) => `R$${NBSP}${text}`;
const HEADINGS = ['Código', 'Produto', 'Categoria', 'Un.', 'Fornecedor', 'Estoque', 'Custo', 'Preço', 'Margem %'];
const SUPPLIER = 'Laticínios Serra Verde';
const CATEGORY = 'Margem à prova';

// The products the test creates, and their rows as the table must show them:
// (15 − 10) ÷ 10 = 50 %; a cost of 0 gives 0.00; (15 − 20) ÷ 20 = −25 %;
// (4 − 3) ÷ 3 = 33.333... %.
const A = ['TP-A', 'Margem A cinquenta', CATEGORY, 'CX', SUPPLIER, '1.234,5', brl('10,00'), brl('15,00'), '50.00'];
const B = ['TP-B', 'Margem B zero', CATEGORY, 'UN', '', '0', brl('0,00'), brl('15,00'), '0.00'];
const C = ['TP-C', 'Margem C <negativa> & cia', CATEGORY, 'UN', SUPPLIER, '3', brl('20,00'), brl('15,00'), '-25.00'];
const D = ['TP-D', 'Margem D outra categoria', 'Outra à prova', 'KG', SUPPLIER, '0,25', brl('3,00'), brl('4,00'), '33.33'];

const sys = systemWithBrowser();
let supplierId;
let createdOnce = null;

// Creates them once, for the first test that needs them (the fixture's
// service is up only once its hook has run).
function createProducts() {
  createdOnce ??= createProductsNow();
  return createdOnce;
}

async function createProductsNow() {
  supplierId = (await asAdmin(sys.service, 'GET', '/fornecedores')).find((f) => f.nome === SUPPLIER).id;
  const products = [
    { codigo: 'TP-A', nome: 'Margem A cinquenta', categoria: CATEGORY, unidade: 'CX', custo: 10, preco: 15,
      fornecedor_principal_id: supplierId, estoque_inicial: 1234.5 },
    { codigo: 'TP-B', nome: 'Margem B zero', categoria: CATEGORY, custo: 0, preco: 15, estoque_inicial: 0 },
    { codigo: 'TP-C', nome: 'Margem C <negativa> & cia', categoria: CATEGORY, custo: 20, preco: 15,
      fornecedor_principal_id: supplierId, estoque_inicial: 3 },
    { codigo: 'TP-D', nome: 'Margem D outra categoria', categoria: 'Outra à prova', unidade: 'KG', custo: 3, preco: 4,
      fornecedor_principal_id: supplierId, estoque_inicial: 0.25 },
  ];
  for (const p of products) await asAdmin(sys.service, 'POST', '/produtos-v28', { unidade_id: 1, ...p });
}

// A signed-in page that records the query of every price-table request and
// how often it asked the browser to print.
async function signedIn(usuario, senha) {
  await createProducts();
  const page = await freshPage(sys.browser);
  const queries = [];
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.pathname === '/tabela-precos') queries.push(url.search);
  });
  await signIn(page, usuario, senha);
  await countPrints(page);
  return { page, queries };
}

async function openScreen(page) {
  await page.evaluate(() => abrir('tabela', 'Tabela de Preços'));
  await page.locator('#tpTabela .mv-tp-count').waitFor();
}

async function shownTable(page) {
  return page.evaluate(() => ({
    count: document.querySelector('#tpTabela .mv-tp-count').textContent,
    headings: Array.from(document.querySelectorAll('#tpTabela th')).map((th) => th.textContent),
    rows: Array.from(document.querySelectorAll('#tpTabela tbody tr'))
      .map((tr) => Array.from(tr.cells).map((c) => c.textContent)),
  }));
}

describe('opening the screen', () => {
  test('the title, the note, the toolbar with the categories and suppliers, and every active product', async () => {
    const { page, queries } = await signedIn('admin', ADMIN_PASSWORD);
    try {
      await openScreen(page);
      assert.equal(await page.textContent('.titlebar h1'), 'Tabela de Preços');
      assert.equal(await page.textContent('.mv-tp-note'), 'Consulta e impressão geral, por categoria ou fornecedor.');
      assert.equal(await page.getAttribute('#tpBusca', 'placeholder'), 'Buscar produto ou código');
      const options = (sel) => page.$$eval(`${sel} option`, (os) => os.map((o) => [o.value, o.textContent]));
      assert.deepEqual((await options('#tpCategoria')).map(([, label]) => label), ['Todas', 'Açougue', 'Bebidas', 'Frios',
        'Higiene', 'Hortifrúti', 'Laticínios', 'Limpeza', CATEGORY, 'Mercearia', 'Outra à prova', 'Padaria', 'Serviços',
        'Utilidades']);
      assert.deepEqual((await options('#tpCategoria'))[0], ['', 'Todas']);
      assert.deepEqual(await options('#tpFornecedor'), [['', 'Todos os fornecedores'], ['9', 'Distribuidora Alimentos SP'],
        ['12', 'Hortifrúti Ceasa'], ['10', SUPPLIER], ['11', 'Limpa Tudo Atacado']]);
      assert.deepEqual(await page.$$eval('.toolbar .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Buscar', 'btn'], ['Imprimir tabela', 'btn primary']]);

      assert.deepEqual(queries, ['?unidade_id=1']);
      // The demo's 50 products (its delivery service among them) and the test's 4.
      const table = await shownTable(page);
      assert.equal(table.count, '54 produto(s) listado(s)');
      assert.deepEqual(table.headings, HEADINGS);
      assert.equal(table.rows.length, 54);
      assert.deepEqual(table.rows.find((r) => r[1] === 'Entrega em domicílio'),
        ['P0050', 'Entrega em domicílio', 'Serviços', 'UN', '', '0', brl('0,00'), brl('8,00'), '0.00']);
      await saveScreenshot(page, 'price-table');

      // Called without a title it takes its own.
      await page.evaluate(() => tabelaPrecos());
      assert.equal(await page.textContent('.titlebar h1'), 'Tabela de Preços');
    } finally {
      await page.close();
    }
  });
});

describe('filters and markup', () => {
  test('each filter as the request carries it, and the rows with their markup on cost', async () => {
    const { page, queries } = await signedIn('admin', ADMIN_PASSWORD);
    try {
      await openScreen(page);
      const category = '?unidade_id=1&categoria=Margem+%C3%A0+prova';
      const cases = [
        { name: 'a category', categoria: CATEGORY, query: category, rows: [A, B, C] },
        { name: 'a supplier', fornecedor: supplierId, query: `?unidade_id=1&fornecedor_id=${supplierId}`, rows: [A, C, D] },
        { name: 'both', categoria: CATEGORY, fornecedor: supplierId, query: `${category}&fornecedor_id=${supplierId}`,
          rows: [A, C] },
        { name: 'a search of spaces, "Todas" and "Todos os fornecedores": unidade_id alone', busca: '   ',
          query: '?unidade_id=1', count: 54 },
        { name: 'a search trimmed, a space as "+", loaded by Enter', busca: '  margem c  ', enter: true,
          query: '?unidade_id=1&busca=margem+c', rows: [C] },
        { name: 'a search with the category', busca: 'margem', categoria: CATEGORY, query: `?unidade_id=1&busca=margem&categoria=Margem+%C3%A0+prova`,
          rows: [A, B, C] },
        { name: 'nothing found: the headings and no rows', busca: 'nada por aqui',
          query: '?unidade_id=1&busca=nada+por+aqui', rows: [] },
      ];
      for (const c of cases) {
        queries.length = 0;
        await page.fill('#tpBusca', c.busca || '');
        await page.selectOption('#tpCategoria', c.categoria || '');
        await page.selectOption('#tpFornecedor', String(c.fornecedor || ''));
        await page.evaluate(() => { $id('tpTabela').innerHTML = ''; });
        if (c.enter) await page.press('#tpBusca', 'Enter');
        else await page.locator('.toolbar').getByRole('button', { name: 'Buscar' }).click();
        await page.locator('#tpTabela .mv-tp-count').waitFor();
        assert.deepEqual(queries, [c.query], c.name);
        const table = await shownTable(page);
        const count = c.rows ? c.rows.length : c.count;
        assert.equal(table.count, `${count} produto(s) listado(s)`, c.name);
        assert.deepEqual(table.headings, HEADINGS, c.name);
        if (c.rows) assert.deepEqual(table.rows, c.rows, c.name);
        else assert.equal(table.rows.length, count, c.name);
      }
    } finally {
      await page.close();
    }
  });
});

describe('printing and failures', () => {
  test('"Imprimir tabela" prints the page, whose print rules hide the toolbar and keep the table', async () => {
    const { page } = await signedIn('admin', ADMIN_PASSWORD);
    try {
      await openScreen(page);
      await page.getByRole('button', { name: 'Imprimir tabela' }).click();
      await page.waitForFunction(() => window.mvPrinted === 1);
      await page.emulateMedia({ media: 'print' });
      const display = (sel) => page.$eval(sel, (el) => getComputedStyle(el).display);
      assert.equal(await display('.toolbar'), 'none');
      assert.equal(await display('.titlebar'), 'none');
      assert.equal(await display('#tpTabela .neg-table'), 'table');
      assert.equal(await display('#tpTabela .mv-tp-count'), 'block');
    } finally {
      await page.close();
    }
  });

  test('a screen that cannot read the categories shows the title bar and the service\'s message', async () => {
    const user = await createUser(sys.service, { perfil: 'VENDEDOR', allowed: ['pdv_vender'] });
    const { page, queries } = await signedIn(user.usuario, user.senha);
    try {
      await page.evaluate(() => tabelaPrecos('Tabela de Preços'));
      assert.equal(await page.textContent('.titlebar h1'), 'Tabela de Preços');
      assert.equal(await page.textContent('#conteudo .notice'), 'Você não tem permissão para esta ação.');
      assert.deepEqual(await page.$$eval('#conteudo > *', (els) => els.map((e) => e.className)), ['titlebar', 'notice']);
      assert.deepEqual(queries, []);
    } finally {
      await page.close();
    }
  });

  test('a table the service refuses replaces only the table area; the toolbar stays', async () => {
    // A user of Loja Centro alone, with the header's unit set to Loja Shopping.
    const user = await createUser(sys.service, { perfil: 'VENDEDOR', allowed: ['produtos_ver'] });
    const { page, queries } = await signedIn(user.usuario, user.senha);
    try {
      await page.evaluate(() => { unidadeId = 2; return tabelaPrecos(); });
      assert.deepEqual(queries, ['?unidade_id=2']);
      assert.equal(await page.textContent('#tpTabela .notice'), 'Sem acesso aos dados desta unidade.');
      assert.equal(await page.locator('#tpTabela .neg-table').count(), 0);
      assert.deepEqual(await page.$$eval('#conteudo > *', (els) => els.map((e) => e.className)),
        ['titlebar', 'mv-tp-note', 'toolbar', '']);
      assert.equal(await page.locator('.toolbar').getByRole('button', { name: 'Buscar' }).isEnabled(), true);
    } finally {
      await page.close();
    }
  });
});
