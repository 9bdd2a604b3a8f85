// "Movimentações de Estoque" in the browser, against the real agent and
// service: the screen as it opens, the list request each filter sends, rows
// checked against adjustments the test books itself, the empty result,
// printing, and a screen that cannot open.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import { asAdmin, countPrints, createUser, freshPage, signIn, until } from './lib/client.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD } from './lib/system.js';

// A stored time as the list shows it, on the shop's clock.
const SHOWN_TIME = /^\d\d\/\d\d\/\d{4} \d\d:\d\d$/;
const HEADINGS = ['ID', 'Data', 'Produto', 'Código', 'Tipo', 'Qtd.', 'Origem', 'Depósito', 'Ref.'];
const NAME = 'Parafuso <M6> & porca';
// The list request with every filter at its default, as the screen opens.
const DEFAULT_QUERY = '?unidade_id=1&busca=&tipo=TODOS&origem=TODAS&data_ini=&data_fim=';

const sys = systemWithBrowser();
// The adjustments booked below: their ids and the day they were booked on.
const booked = { entrada: null, saida: null, day: null, dayBefore: null };
let bookedOnce = null;

// Books them once, for the first test that needs them (the fixture's service
// is up only once its hook has run).
function bookAdjustments() {
  bookedOnce ??= bookAdjustmentsNow();
  return bookedOnce;
}

async function bookAdjustmentsNow() {
  // A product of its own, without opening stock, so its only movements are
  // the two adjustments: 12.5 in, then 2.25 out, on the shop's shelf.
  const product = await asAdmin(sys.service, 'POST', '/produtos-v28', {
    unidade_id: 1, nome: NAME, codigo: 'ME-1', categoria: 'Ferragens', custo: 0.3, preco: 0.75, estoque_inicial: 0,
  });
  booked.entrada = (await asAdmin(sys.service, 'POST', '/estoque/ajuste', {
    unidade_id: 1, deposito_id: 2, produto_id: product.id, quantidade: 12.5, tipo: 'ENTRADA', observacao: 'Compra avulsa',
  })).id;
  booked.saida = (await asAdmin(sys.service, 'POST', '/estoque/ajuste', {
    unidade_id: 1, deposito_id: 2, produto_id: product.id, quantidade: 2.25, tipo: 'SAIDA', observacao: 'Avaria',
  })).id;
  const [newest] = await asAdmin(sys.service, 'GET', '/estoque-v28/movimentos?unidade_id=1&busca=ME-1');
  // The shop's day they were booked on: São Paulo's, three hours behind the
  // stored UTC time.
  booked.day = new Date(Date.parse(`${newest.criado_em}Z`) - 3 * 3600000).toISOString().slice(0, 10);
  const d = new Date(`${booked.day}T12:00:00Z`);
  d.setUTCDate(d.getUTCDate() - 1);
  booked.dayBefore = d.toISOString().slice(0, 10);
}

// A signed-in page that records the query of every list request, the
// dialogs it shows, and how often it asked the browser to print.
async function signedIn(usuario, senha) {
  await bookAdjustments();
  const page = await freshPage(sys.browser);
  const queries = [];
  const dialogs = [];
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.pathname === '/estoque-v28/movimentos') queries.push(url.search);
  });
  page.on('dialog', (d) => { dialogs.push(`${d.type()}: ${d.message()}`); d.accept(); });
  await signIn(page, usuario, senha);
  await countPrints(page);
  return { page, queries, dialogs };
}

// The first rows come with the count, the others once those are painted:
// waits until the table holds as many rows as the count says.
async function wholeList(page) {
  await page.locator('#meResultado .mv-me-count').waitFor();
  await page.waitForFunction(() => document.querySelectorAll('#meResultado tbody tr').length ===
    parseInt(document.querySelector('#meResultado .mv-me-count').textContent, 10), null, { timeout: 15000 });
}

async function openScreen(page) {
  await page.evaluate(() => abrir('estoque', 'Lançamentos / Movimentações de estoque'));
  await wholeList(page);
}

// "Buscar" with the toolbar as it is, until the new list is drawn.
async function search(page) {
  await page.evaluate(() => { $id('meResultado').innerHTML = ''; });
  await page.locator('.toolbar').getByRole('button', { name: 'Buscar' }).click();
  await wholeList(page);
}

async function shownList(page) {
  return page.evaluate(() => ({
    count: document.querySelector('#meResultado .mv-me-count').textContent,
    headings: Array.from(document.querySelectorAll('#meResultado th')).map((th) => th.textContent),
    rows: Array.from(document.querySelectorAll('#meResultado tbody tr'))
      .map((tr) => Array.from(tr.cells).map((c) => c.textContent)),
  }));
}

async function setFilters(page, { busca = '', tipo = 'TODOS', origem = 'TODAS', deposito = '', de = '', ate = '' }) {
  await page.fill('#meBusca', busca);
  await page.selectOption('#meTipo', tipo);
  await page.selectOption('#meOrigem', origem);
  await page.selectOption('#meDeposito', deposito);
  // As the date inputs give their days (an empty one is no day).
  await page.evaluate(([a, b]) => { $id('meDataIni').value = a; $id('meDataFim').value = b; }, [de, ate]);
}

describe('opening the screen', () => {
  test('the toolbar, the first list with every default in its request, and the title whatever the menu label', async () => {
    const { page, queries } = await signedIn('admin', ADMIN_PASSWORD);
    try {
      await openScreen(page);
      assert.equal(await page.textContent('.titlebar h1'), 'Movimentações de Estoque');
      assert.deepEqual(queries, [DEFAULT_QUERY]);
      assert.equal(await page.getAttribute('#meBusca', 'placeholder'), 'Buscar produto, código ou origem');
      const options = (sel) => page.$$eval(`${sel} option`, (os) => os.map((o) => [o.value, o.textContent]));
      assert.deepEqual(await options('#meTipo'), [['TODOS', 'TODOS'], ['ENTRADA', 'ENTRADA'], ['SAIDA', 'SAIDA']]);
      assert.deepEqual((await options('#meOrigem')).map(([v]) => v), ['TODAS', 'AJUSTE', 'CANCELAMENTO_VENDA', 'COMPRA',
        'DEVOLUCAO', 'ESTOQUE_INICIAL', 'INVENTARIO', 'PEDIDO', 'TRANSFERENCIA', 'VENDA']);
      assert.deepEqual(await options('#meDeposito'),
        [['', 'Todos os depósitos'], ['1', 'Depósito principal'], ['2', 'Prateleira da loja']]);
      assert.deepEqual(await page.$$eval('.toolbar label', (ls) => ls.map((l) => l.textContent)), ['De', 'Até']);
      assert.deepEqual(await page.$$eval('.toolbar .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Buscar', 'btn primary'], ['Imprimir relatório', 'btn']]);

      // Loja Centro's demo history: opening stock of 49 products in its two
      // deposits (98), 16 past sales of two products each (32), and the
      // test's two adjustments; newest first, the adjustment out on top.
      const list = await shownList(page);
      assert.equal(list.count, '132 movimentação(ões)');
      assert.deepEqual(list.headings, HEADINGS);
      assert.equal(list.rows.length, 132);
      assert.deepEqual(list.rows[0].filter((_, i) => i !== 1),
        [String(booked.saida), NAME, 'ME-1', 'SAIDA', '2.25', 'AJUSTE', 'Prateleira da loja', '']);
      assert.match(list.rows[0][1], SHOWN_TIME);
      await saveScreenshot(page, 'stock-movements');
    } finally {
      await page.close();
    }
  });
});

describe('filters', () => {
  test('each filter goes into the request as the toolbar holds it, and the rows are the service\'s', async () => {
    const { page, queries, dialogs } = await signedIn('admin', ADMIN_PASSWORD);
    const out = (id) => [String(id), NAME, 'ME-1', 'SAIDA', '2.25', 'AJUSTE', 'Prateleira da loja', ''];
    const into = (id) => [String(id), NAME, 'ME-1', 'ENTRADA', '12.5', 'AJUSTE', 'Prateleira da loja', ''];
    try {
      await openScreen(page);
      const cases = [
        { name: 'the product\'s code, both adjustments newest first', filters: { busca: 'ME-1' },
          query: '?unidade_id=1&busca=ME-1&tipo=TODOS&origem=TODAS&data_ini=&data_fim=',
          rows: [out(booked.saida), into(booked.entrada)] },
        { name: 'a search with spaces and symbols, encoded', filters: { busca: '<M6> & p' },
          query: '?unidade_id=1&busca=%3CM6%3E%20%26%20p&tipo=TODOS&origem=TODAS&data_ini=&data_fim=',
          rows: [out(booked.saida), into(booked.entrada)] },
        { name: 'entries only', filters: { busca: 'ME-1', tipo: 'ENTRADA' },
          query: '?unidade_id=1&busca=ME-1&tipo=ENTRADA&origem=TODAS&data_ini=&data_fim=',
          rows: [into(booked.entrada)] },
        { name: 'adjustments only, across the unit', filters: { origem: 'AJUSTE' },
          query: '?unidade_id=1&busca=&tipo=TODOS&origem=AJUSTE&data_ini=&data_fim=',
          rows: [out(booked.saida), into(booked.entrada)] },
        { name: 'the shelf, where the adjustments were booked', filters: { busca: 'ME-1', deposito: '2' },
          query: '?unidade_id=1&busca=ME-1&tipo=TODOS&origem=TODAS&data_ini=&data_fim=&deposito_id=2',
          rows: [out(booked.saida), into(booked.entrada)] },
        { name: 'the main deposit, where the product never moved', filters: { busca: 'ME-1', deposito: '1' },
          query: '?unidade_id=1&busca=ME-1&tipo=TODOS&origem=TODAS&data_ini=&data_fim=&deposito_id=1',
          rows: [] },
        { name: 'back to every deposit: no deposito_id at all', filters: { busca: 'ME-1' },
          query: '?unidade_id=1&busca=ME-1&tipo=TODOS&origem=TODAS&data_ini=&data_fim=',
          rows: [out(booked.saida), into(booked.entrada)] },
        { name: 'from and to the day they were booked', filters: { busca: 'ME-1', de: booked.day, ate: booked.day },
          query: `?unidade_id=1&busca=ME-1&tipo=TODOS&origem=TODAS&data_ini=${booked.day}&data_fim=${booked.day}`,
          rows: [out(booked.saida), into(booked.entrada)] },
        { name: 'up to the day before', filters: { busca: 'ME-1', ate: booked.dayBefore },
          query: `?unidade_id=1&busca=ME-1&tipo=TODOS&origem=TODAS&data_ini=&data_fim=${booked.dayBefore}`,
          rows: [] },
      ];
      for (const c of cases) {
        queries.length = 0;
        await setFilters(page, c.filters);
        await search(page);
        assert.deepEqual(queries, [c.query], c.name);
        const list = await shownList(page);
        assert.equal(list.count, `${c.rows.length} movimentação(ões)`, c.name);
        assert.deepEqual(list.headings, HEADINGS, c.name);
        assert.deepEqual(list.rows.map((r) => r.filter((_, i) => i !== 1)), c.rows, c.name);
        for (const r of list.rows) assert.match(r[1], SHOWN_TIME, c.name);
      }

      // Opening the screen again starts from the defaults.
      queries.length = 0;
      await openScreen(page);
      assert.deepEqual(queries, [DEFAULT_QUERY]);
      assert.deepEqual(await page.evaluate(() => ['meBusca', 'meTipo', 'meOrigem', 'meDeposito', 'meDataIni', 'meDataFim']
        .map((id) => $id(id).value)), ['', 'TODOS', 'TODAS', '', '', '']);
      assert.deepEqual(dialogs, []);
    } finally {
      await page.close();
    }
  });

  test('a search the service refuses leaves the last list on screen and says why', async () => {
    const { page, dialogs } = await signedIn('admin', ADMIN_PASSWORD);
    try {
      await openScreen(page);
      await setFilters(page, { busca: 'ME-1' });
      await search(page);
      // Loja Shopping's deposit, as if it were chosen under Loja Centro.
      await page.evaluate(() => { $id('meDeposito').insertAdjacentHTML('beforeend', '<option value="3">Outra loja</option>'); });
      await page.selectOption('#meDeposito', '3');
      await page.locator('.toolbar').getByRole('button', { name: 'Buscar' }).click();
      await until(() => dialogs.length === 1);
      assert.deepEqual(dialogs, ['alert: O depósito informado não pertence a esta unidade.']);
      const list = await shownList(page);
      assert.equal(list.count, '2 movimentação(ões)');
      assert.deepEqual(list.rows.map((r) => r[0]), [String(booked.saida), String(booked.entrada)]);
    } finally {
      await page.close();
    }
  });
});

describe('printing and failures', () => {
  test('"Imprimir relatório" prints the page with every row, its print rules hiding the toolbar and the title bar', async () => {
    const { page } = await signedIn('admin', ADMIN_PASSWORD);
    try {
      // Pressed as soon as the screen has drawn its first rows (before the
      // browser could paint them and draw the others), it prints every row.
      const [first, printed] = await page.evaluate(async () => {
        let rows = null;
        window.print = () => { window.mvPrinted += 1; rows = document.querySelectorAll('#meResultado tbody tr').length; };
        await abrir('estoque');
        const drawn = document.querySelectorAll('#meResultado tbody tr').length;
        Array.from(document.querySelectorAll('.toolbar .btn')).find((b) => b.textContent === 'Imprimir relatório').click();
        return [drawn, rows];
      });
      assert.deepEqual([first, printed], [60, 132]);
      assert.equal(await page.evaluate(() => window.mvPrinted), 1);
      await page.emulateMedia({ media: 'print' });
      const display = (sel) => page.$eval(sel, (el) => getComputedStyle(el).display);
      assert.equal(await display('.toolbar'), 'none');
      assert.equal(await display('.titlebar'), 'none');
      assert.equal(await display('#meResultado .neg-table'), 'table');
    } finally {
      await page.close();
    }
  });

  test('a screen that cannot read its origins shows the title bar and the service\'s message', async () => {
    // Deposits are read by anyone signed in; the origins need produtos_ver.
    const user = await createUser(sys.service, { perfil: 'VENDEDOR', allowed: ['pdv_vender'] });
    const { page, queries } = await signedIn(user.usuario, user.senha);
    try {
      await page.evaluate(() => estoque());
      assert.equal(await page.textContent('.titlebar h1'), 'Movimentações de Estoque');
      assert.equal(await page.textContent('#conteudo .notice'), 'Você não tem permissão para esta ação.');
      assert.deepEqual(await page.$$eval('#conteudo > *', (els) => els.map((e) => e.className)), ['titlebar', 'notice']);
      assert.deepEqual(queries, [], 'no list is asked for');
    } finally {
      await page.close();
    }
  });
});
