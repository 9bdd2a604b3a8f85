// The stock views in the browser, against the real agent and service:
// "Estoque Crítico", "Lotes e Validade" (with a new lot and a deletion) and
// "Patrimônio em Estoque", each opened, filtered by search and deposit, its
// rows and summary checked against goods the test sets up itself, and
// printed; and a view that cannot open.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import { NBSP, asAdmin, countPrints, createUser, freshPage, recordDialogs, recordWrites, signIn, tableRows, until }
  from './lib/client.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD } from './lib/system.js';

const sys = systemWithBrowser();
const real = (text) => `R$${NBSP}${text}`;
const YEAST = 'Fermento <químico> & cia';
const CLIP = 'Grampo SV';
// Set up once below: two goods of the test's own, with their ids.
const goods = { yeast: null, clip: null };
// The shop's today and the days around it, "AAAA-MM-DD" (São Paulo).
const shopDay = (offset) => new Intl.DateTimeFormat('en-CA', { timeZone: 'America/Sao_Paulo' })
  .format(new Date(Date.now() + offset * 86400000));
const shown = (day) => day.split('-').reverse().join('/');

// The yeast: minimum 2, cost 2,50, price 4,50, 1.5 on the shelf (deposit 2).
// The clip: minimum 5, cost 1,20, price 2,00, 5 in the main deposit (1), so
// it is critical at its very minimum. Made once, for the first test (the
// fixture's service is up only once its hook has run).
let madeOnce = null;
function setUp() {
  madeOnce ??= makeGoods();
  return madeOnce;
}

async function makeGoods() {
  const make = async (codigo, nome, custo, preco, minimo, deposito, quantidade) => {
    const p = await asAdmin(sys.service, 'POST', '/produtos-v28', {
      unidade_id: 1, nome, codigo, categoria: 'Testes', custo, preco, estoque_minimo: minimo, estoque_inicial: 0,
    });
    await asAdmin(sys.service, 'POST', '/estoque/ajuste', {
      unidade_id: 1, deposito_id: deposito, produto_id: p.id, quantidade, tipo: 'ENTRADA', observacao: 'Entrada',
    });
    return p.id;
  };
  goods.yeast = await make('SV-1', YEAST, 2.5, 4.5, 2, 2, 1.5);
  goods.clip = await make('SV-2', CLIP, 1.2, 2, 5, 1, 5);
}

// A signed-in page recording the query of every request to `paths` (and
// below them), its
// dialogs (answered yes) and its prints.
async function signedIn(paths, usuario = 'admin', senha = ADMIN_PASSWORD) {
  await setUp();
  const page = await freshPage(sys.browser);
  const queries = [];
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (paths.some((p) => url.pathname === p || url.pathname.startsWith(`${p}/`))) queries.push(`${r.method()} ${url.pathname}${url.search}`);
  });
  const { dialogs } = recordDialogs(page);
  await signIn(page, usuario, senha);
  await countPrints(page);
  return { page, queries, dialogs };
}

// Waits until the result area holds a whole table and its summary.
async function drawn(page) {
  await page.waitForFunction(() => document.querySelector('#svResultado table[data-inteira]') &&
    document.querySelector('#svResultado .sv-resumo'), null, { timeout: 15000 });
}

async function open(page, key, label) {
  await page.evaluate(([k, l]) => abrir(k, l), [key, label]);
  await drawn(page);
}

// "Buscar" with the toolbar as it is, until the new list is drawn.
async function search(page, { busca = '', deposito = '' } = {}) {
  await page.fill('#svBusca', busca);
  await page.selectOption('#svDeposito', deposito);
  await page.evaluate(() => { $id('svResultado').innerHTML = ''; });
  await page.locator('.toolbar').getByRole('button', { name: 'Buscar' }).click();
  await drawn(page);
}

const view = async (page) => ({
  headings: await page.$$eval('#svResultado th', (ths) => ths.map((th) => th.textContent)),
  rows: await tableRows(page, '#svResultado'),
  summary: await page.textContent('#svResultado .sv-resumo'),
});

// Prints through the toolbar's button; the print rules hide the toolbar and
// the title bar, and keep the table and its summary.
async function printsTheTable(page) {
  await page.locator('.toolbar').getByRole('button', { name: 'Imprimir relatório' }).click();
  assert.equal(await page.evaluate(() => window.mvPrinted), 1);
  await page.emulateMedia({ media: 'print' });
  const display = (sel) => page.$eval(sel, (el) => getComputedStyle(el).display);
  assert.equal(await display('.toolbar'), 'none');
  assert.equal(await display('.titlebar'), 'none');
  assert.equal(await display('#svResultado .neg-table'), 'table');
  assert.equal(await display('#svResultado .sv-resumo'), 'block');
  await page.emulateMedia({ media: 'screen' });
}

const toolbarOf = (page) => page.evaluate(() => ({
  placeholder: $id('svBusca').placeholder,
  deposits: Array.from($id('svDeposito').options).map((o) => [o.value, o.textContent]),
  buttons: Array.from(document.querySelectorAll('.toolbar .btn')).map((b) => [b.textContent, b.className]),
}));
const DEPOSITS = [['', 'Todos os depósitos'], ['1', 'Depósito principal'], ['2', 'Prateleira da loja']];

describe('Estoque Crítico', () => {
  test('opens with its toolbar, lists the critical goods of the unit or a deposit with what is missing, and prints', async () => {
    const { page, queries, dialogs } = await signedIn(['/estoque-v28/critico']);
    try {
      await open(page, 'critico', 'Estoque Crítico (menu)');
      assert.equal(await page.textContent('.titlebar h1'), 'Estoque Crítico');
      assert.deepEqual(queries, ['GET /estoque-v28/critico?unidade_id=1&busca=']);
      assert.deepEqual(await toolbarOf(page), { placeholder: 'Buscar produto ou código', deposits: DEPOSITS,
        buttons: [['Buscar', 'btn primary'], ['Imprimir relatório', 'btn']] });
      // The demo's every ninth product holds 4 in each deposit against a
      // minimum of 10: five of them, and the test's two goods.
      const first = await view(page);
      assert.deepEqual(first.headings, ['ID', 'Código', 'Produto', 'Estoque', 'Mínimo', 'Falta p/ mínimo', 'Custo', 'Preço']);
      assert.equal(first.rows.length, 7);
      assert.match(first.summary, /^7 produto\(s\) crítico\(s\) \| Patrimônio a custo: R\$/);

      const cases = [
        // Unit-wide: 1.5 of 2 yeasts (0.5 missing), 5 of 5 clips (none);
        // at cost 1.5 x 2,50 + 5 x 1,20 = 9,75.
        { name: 'the test\'s goods in the whole unit', filters: { busca: 'SV-' },
          query: 'GET /estoque-v28/critico?unidade_id=1&busca=SV-',
          rows: [[String(goods.yeast), 'SV-1', YEAST, '1.5', '2', '0.5', real('2,50'), real('4,50')],
            [String(goods.clip), 'SV-2', CLIP, '5', '5', '0', real('1,20'), real('2,00')]],
          summary: `2 produto(s) crítico(s) | Patrimônio a custo: ${real('9,75')}` },
        // The shelf holds no clip: 5 missing; the yeast's 3,75 at cost.
        { name: 'on the shelf', filters: { busca: 'SV-', deposito: '2' },
          query: 'GET /estoque-v28/critico?unidade_id=1&busca=SV-&deposito_id=2',
          rows: [[String(goods.yeast), 'SV-1', YEAST, '1.5', '2', '0.5', real('2,50'), real('4,50')],
            [String(goods.clip), 'SV-2', CLIP, '0', '5', '5', real('1,20'), real('2,00')]],
          summary: `2 produto(s) crítico(s) | Patrimônio a custo: ${real('3,75')}` },
        { name: 'a search with symbols, encoded', filters: { busca: '<químico> &' },
          query: 'GET /estoque-v28/critico?unidade_id=1&busca=%3Cqu%C3%ADmico%3E%20%26',
          rows: [[String(goods.yeast), 'SV-1', YEAST, '1.5', '2', '0.5', real('2,50'), real('4,50')]],
          summary: `1 produto(s) crítico(s) | Patrimônio a custo: ${real('3,75')}` },
      ];
      for (const c of cases) {
        queries.length = 0;
        await search(page, c.filters);
        assert.deepEqual(queries, [c.query], c.name);
        const v = await view(page);
        assert.deepEqual(v.rows, c.rows, c.name);
        assert.equal(v.summary, c.summary, c.name);
      }
      assert.equal(await page.$eval('#svResultado .sv-resumo', (p) => getComputedStyle(p).fontWeight), '700');
      await saveScreenshot(page, 'stock-critical');
      await printsTheTable(page);
      assert.deepEqual(dialogs, []);
    } finally {
      await page.close();
    }
  });
});

describe('Patrimônio em Estoque', () => {
  test('values the stock at cost and sale price, sums the rows shown, filters and prints', async () => {
    const { page, queries } = await signedIn(['/patrimonio-v28']);
    try {
      await open(page, 'patrimonio', 'Patrimônio');
      assert.equal(await page.textContent('.titlebar h1'), 'Patrimônio em Estoque');
      assert.equal(await page.textContent('.sv-nota'), 'Valoração detalhada do estoque atual.');
      assert.deepEqual(queries, ['GET /patrimonio-v28?unidade_id=1&busca=']);
      assert.deepEqual(await toolbarOf(page), { placeholder: 'Buscar produto ou código', deposits: DEPOSITS,
        buttons: [['Buscar', 'btn primary'], ['Imprimir relatório', 'btn']] });
      assert.deepEqual((await view(page)).headings,
        ['Código', 'Produto', 'Qtd.', 'Custo', 'Preço', 'Valor a custo', 'Valor a venda']);
      const yeast = ['SV-1', YEAST, '1.5', real('2,50'), real('4,50'), real('3,75'), real('6,75')];
      const clip = ['SV-2', CLIP, '5', real('1,20'), real('2,00'), real('6,00'), real('10,00')];
      const cases = [
        // 3,75 + 6,00 = 9,75 at cost; 6,75 + 10,00 = 16,75 at price; 7,00 margin.
        { name: 'the whole unit', filters: { busca: 'SV-' }, query: 'GET /patrimonio-v28?unidade_id=1&busca=SV-',
          rows: [yeast, clip],
          summary: `Patrimônio a custo: ${real('9,75')} | Potencial a venda: ${real('16,75')} | ` +
            `Margem bruta potencial: ${real('7,00')}` },
        { name: 'the main deposit', filters: { busca: 'SV-', deposito: '1' },
          query: 'GET /patrimonio-v28?unidade_id=1&busca=SV-&deposito_id=1', rows: [clip],
          summary: `Patrimônio a custo: ${real('6,00')} | Potencial a venda: ${real('10,00')} | ` +
            `Margem bruta potencial: ${real('4,00')}` },
        { name: 'nothing found: zero for all three', filters: { busca: 'nada-assim' },
          query: 'GET /patrimonio-v28?unidade_id=1&busca=nada-assim', rows: [],
          summary: `Patrimônio a custo: ${real('0,00')} | Potencial a venda: ${real('0,00')} | ` +
            `Margem bruta potencial: ${real('0,00')}` },
      ];
      for (const c of cases) {
        queries.length = 0;
        await search(page, c.filters);
        assert.deepEqual(queries, [c.query], c.name);
        const v = await view(page);
        assert.deepEqual(v.rows, c.rows, c.name);
        assert.equal(v.summary, c.summary, c.name);
      }
      assert.equal(await page.$eval('#svResultado .sv-resumo', (p) => getComputedStyle(p).textAlign), 'right');
      await search(page, { busca: 'SV-' });
      await saveScreenshot(page, 'stock-value');
      await printsTheTable(page);
    } finally {
      await page.close();
    }
  });
});

describe('Lotes e Validade', () => {
  const today = shopDay(0), yesterday = shopDay(-1), later = shopDay(40);
  let lots = null;

  // Four lots of the yeast on the shelf, one of each class with 30 days.
  async function addLots() {
    await setUp();
    if (lots) return;
    lots = {};
    for (const [codigo, validade] of [['L-VENCIDO', yesterday], ['L-HOJE', today], ['L-DEPOIS', later], ['L-SEM', '']]) {
      lots[codigo] = (await asAdmin(sys.service, 'POST', '/lotes', {
        unidade_id: 1, deposito_id: 2, produto_id: goods.yeast, codigo_lote: codigo, validade, quantidade: 0.5,
        observacao: '',
      })).id;
    }
  }
  const row = (codigo, validade, situacao, mark = '○') =>
    [mark, String(lots[codigo]), YEAST, 'SV-1', codigo, validade ? shown(validade) : '', '0.5', 'Prateleira da loja', situacao];

  test('opens with its toolbar, classifies the lots, filters by situation, alert days and deposit, and prints', async () => {
    await addLots();
    const { page, queries, dialogs } = await signedIn(['/lotes-v28']);
    try {
      await open(page, 'controllotes', 'Controle de lotes');
      assert.equal(await page.textContent('.titlebar h1'), 'Lotes e Validade');
      assert.equal(await page.textContent('.sv-nota'), 'Controle de lotes, vencimentos e alertas de validade.');
      assert.deepEqual(queries, ['GET /lotes-v28?unidade_id=1&busca=&situacao=TODOS&dias_alerta=30']);
      const bar = await toolbarOf(page);
      assert.equal(bar.placeholder, 'Buscar produto, código ou lote');
      assert.deepEqual(bar.deposits, DEPOSITS);
      assert.deepEqual(bar.buttons, [['Buscar', 'btn primary'], ['Novo lote', 'btn'], ['Excluir lote', 'btn'],
        ['Imprimir relatório', 'btn']]);
      assert.deepEqual(await page.$$eval('#lvSituacao option', (os) => os.map((o) => o.textContent)),
        ['TODOS', 'VENCIDO', 'A VENCER', 'OK', 'SEM VALIDADE']);
      assert.deepEqual(await page.evaluate(() => [document.querySelector('.toolbar label').textContent,
        $id('lvDias').value, $id('lvDias').getBoundingClientRect().width]), ['Alerta dias', '30', 85]);

      const all = await view(page);
      assert.deepEqual(all.headings, ['', 'ID', 'Produto', 'Código', 'Lote', 'Validade', 'Qtd.', 'Depósito', 'Situação']);
      assert.deepEqual(all.rows, [row('L-VENCIDO', yesterday, 'VENCIDO'), row('L-HOJE', today, 'A VENCER'),
        row('L-DEPOIS', later, 'OK'), row('L-SEM', '', 'SEM VALIDADE')]);
      assert.equal(all.summary, '4 lote(s) | 1 vencido(s) | 1 a vencer');

      const setAndSearch = async (situacao, dias, filters) => {
        await page.selectOption('#lvSituacao', situacao);
        await page.fill('#lvDias', dias);
        queries.length = 0;
        await search(page, filters);
      };
      const cases = [
        { name: 'expired only', situacao: 'VENCIDO', dias: '30', query: 'busca=SV-&situacao=VENCIDO&dias_alerta=30',
          rows: [row('L-VENCIDO', yesterday, 'VENCIDO')], summary: '1 lote(s) | 1 vencido(s) | 0 a vencer' },
        // 45 days reach the lot of 40 days from now.
        { name: 'expiring within 45 days', situacao: 'A VENCER', dias: '45', query: 'busca=SV-&situacao=A%20VENCER&dias_alerta=45',
          rows: [row('L-HOJE', today, 'A VENCER'), row('L-DEPOIS', later, 'A VENCER')],
          summary: '2 lote(s) | 0 vencido(s) | 2 a vencer' },
        { name: 'alert days emptied: 30', situacao: 'A VENCER', dias: '', query: 'busca=SV-&situacao=A%20VENCER&dias_alerta=30',
          rows: [row('L-HOJE', today, 'A VENCER')], summary: '1 lote(s) | 0 vencido(s) | 1 a vencer' },
        { name: 'a typed 0', situacao: 'TODOS', dias: '0', query: 'busca=SV-&situacao=TODOS&dias_alerta=0',
          rows: [row('L-VENCIDO', yesterday, 'VENCIDO'), row('L-HOJE', today, 'A VENCER'), row('L-DEPOIS', later, 'OK'),
            row('L-SEM', '', 'SEM VALIDADE')], summary: '4 lote(s) | 1 vencido(s) | 1 a vencer' },
        { name: 'the main deposit holds none', situacao: 'TODOS', dias: '30', deposito: '1',
          query: 'busca=SV-&situacao=TODOS&dias_alerta=30&deposito_id=1', rows: [],
          summary: '0 lote(s) | 0 vencido(s) | 0 a vencer' },
        { name: 'by lot code', situacao: 'TODOS', dias: '30', busca: 'l-sem', query: 'busca=l-sem&situacao=TODOS&dias_alerta=30',
          rows: [row('L-SEM', '', 'SEM VALIDADE')], summary: '1 lote(s) | 0 vencido(s) | 0 a vencer' },
      ];
      for (const c of cases) {
        await setAndSearch(c.situacao, c.dias, { busca: c.busca ?? 'SV-', deposito: c.deposito ?? '' });
        assert.deepEqual(queries, [`GET /lotes-v28?unidade_id=1&${c.query}`], c.name);
        const v = await view(page);
        assert.deepEqual(v.rows, c.rows, c.name);
        assert.equal(v.summary, c.summary, c.name);
      }
      await setAndSearch('TODOS', '30', { busca: 'SV-' });
      await saveScreenshot(page, 'stock-lots');
      await printsTheTable(page);
      assert.deepEqual(dialogs, []);
    } finally {
      await page.close();
    }
  });

  test('a click selects a lot without asking the service; "Excluir lote" deletes it after asking, and needs one', async () => {
    await addLots();
    const extra = (await asAdmin(sys.service, 'POST', '/lotes', {
      unidade_id: 1, deposito_id: 2, produto_id: goods.yeast, codigo_lote: 'L-APAGAR', validade: '', quantidade: 0.5,
      observacao: '',
    })).id;
    const { page, queries, dialogs } = await signedIn(['/lotes-v28']);
    try {
      await open(page, 'lotes', 'Lotes e Validade');
      await search(page, { busca: 'L-APAGAR' });
      const button = (name) => page.locator('.toolbar').getByRole('button', { name });
      await button('Excluir lote').click();
      assert.deepEqual(dialogs, ['Selecione um lote.'], 'nothing selected: an alert, no question');

      queries.length = 0;
      await page.locator('#svResultado tbody tr').first().click();
      await page.waitForFunction(() => document.querySelector('#svResultado tbody td')?.textContent === '●');
      assert.deepEqual(queries, [], 'the selection is drawn from what the page holds');
      assert.equal(await page.$eval('#svResultado tbody td', (td) => getComputedStyle(td).backgroundColor),
        'rgb(238, 245, 255)');

      dialogs.length = 0;
      await button('Excluir lote').click();
      await until(() => queries.some((q) => q.startsWith('GET ')));
      await drawn(page);
      assert.deepEqual(dialogs, ['Excluir o lote selecionado?']);
      assert.deepEqual(queries, [`DELETE /lotes-v28/${extra}`, 'GET /lotes-v28?unidade_id=1&busca=L-APAGAR&situacao=TODOS&dias_alerta=30']);
      assert.deepEqual((await view(page)).rows, []);
      assert.equal(await page.evaluate(() => _loteSel), null);
      const left = await asAdmin(sys.service, 'GET', '/lotes-v28?unidade_id=1&busca=L-APAGAR');
      assert.deepEqual(left, []);
    } finally {
      await page.close();
    }
  });

  test('"Novo lote" refuses a code of spaces, sends the lot as typed and opens the screen again', async () => {
    await addLots();
    const { page, dialogs } = await signedIn(['/lotes-v28']);
    const sent = recordWrites(page, (method, path) => method === 'POST' && path === '/lotes');
    try {
      await open(page, 'lotes', 'Lotes e Validade');
      await page.selectOption('#lvSituacao', 'VENCIDO');
      await page.locator('.toolbar').getByRole('button', { name: 'Novo lote' }).click();
      await page.locator('#nlSalvar').waitFor();
      assert.equal(await page.textContent('.mv-v28-modal h2'), 'Novo Lote');
      assert.deepEqual(await page.$$eval('.mv-v28-modal label', (ls) => ls.map((l) => l.textContent)),
        ['Produto', 'Depósito', 'Código do lote', 'Validade', 'Quantidade', 'Observação']);
      assert.deepEqual(await page.$$eval('.mv-v28-modal .modalfoot .btn', (bs) => bs.map((b) => b.textContent)),
        ['Cancelar', 'Salvar lote']);
      assert.equal(await page.$eval('#nlDeposito', (s) => s.options[s.selectedIndex].textContent), 'Depósito principal');
      assert.equal(await page.$eval('#nlProduto', (s) => s.selectedIndex), 0);
      assert.ok(await page.$eval('#nlProduto', (s, [id, name]) => Array.from(s.options)
        .some((o) => o.value === String(id) && o.textContent === `SV-1 - ${name}`), [goods.yeast, YEAST]));

      await page.fill('#nlCodigo', '   ');
      await page.click('#nlSalvar');
      assert.deepEqual(dialogs, ['Informe o código do lote.']);
      assert.deepEqual(sent, []);

      await page.selectOption('#nlProduto', String(goods.yeast));
      await page.selectOption('#nlDeposito', '2');
      await page.fill('#nlCodigo', '  L-NOVO ');
      await page.fill('#nlValidade', later);
      await page.fill('#nlQuantidade', '2,5');
      await page.fill('#nlObservacao', 'Nota 77');
      await page.click('#nlSalvar');
      await page.waitForFunction(() => !document.getElementById('mv-modal-v28'));
      await drawn(page);
      assert.deepEqual(sent, [{ path: '/lotes', body: { unidade_id: 1, deposito_id: 2, produto_id: goods.yeast,
        codigo_lote: 'L-NOVO', validade: later, quantidade: 2.5, observacao: 'Nota 77' } }]);
      // Opened again with the usual filters: every situation, the new lot listed.
      assert.equal(await page.$eval('#lvSituacao', (s) => s.value), 'TODOS');
      const rows = await tableRows(page, '#svResultado');
      const novo = rows.find((r) => r[4] === 'L-NOVO');
      assert.deepEqual(novo && novo.slice(2), [YEAST, 'SV-1', 'L-NOVO', shown(later), '2.5', 'Prateleira da loja', 'OK']);
      assert.deepEqual(dialogs, ['Informe o código do lote.']);
    } finally {
      await page.close();
    }
  });
});

describe('failures', () => {
  test('a view that cannot load shows the title bar and the service\'s message', async () => {
    // Deposits are read by anyone signed in; the views need produtos_ver.
    const user = await createUser(sys.service, { perfil: 'VENDEDOR', allowed: ['pdv_vender'] });
    const { page } = await signedIn([], user.usuario, user.senha);
    try {
      for (const [fn, title] of [['estoqueCritico', 'Estoque Crítico'], ['lotes', 'Lotes e Validade'],
        ['patrimonio', 'Patrimônio em Estoque']]) {
        await page.evaluate((f) => window[f](), fn);
        assert.equal(await page.textContent('.titlebar h1'), title, fn);
        assert.equal(await page.textContent('#conteudo .notice'), 'Você não tem permissão para esta ação.', fn);
        assert.deepEqual(await page.$$eval('#conteudo > *', (els) => els.map((e) => e.className)), ['titlebar', 'notice'], fn);
      }
    } finally {
      await page.close();
    }
  });
});
