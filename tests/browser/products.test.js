// "Produtos e Estoque" in the browser, against the real agent and service:
// the list with its filters, a product's life (created with opening stock,
// edited, deactivated, reactivated), the form's rules, the service's refusals,
// the stock adjustment dialog, and the product image.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import { asAdmin, createUser, freshPage, NBSP, signIn, until } from './lib/client.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD } from './lib/system.js';

const brl = (text) => `R$${NBSP}${text}`;
const ACTIONS_ACTIVE = 'EditarAjustar estoqueImprimir etiquetaInativar';
const ACTIONS_INACTIVE = 'EditarAjustar estoqueImprimir etiquetaReativar';
// The keys of the form's body, in the order it sends them.
const BODY_KEYS = ['unidade_id', 'tipo_cadastro', 'codigo', 'codigo_barras', 'nome', 'marca', 'categoria', 'unidade',
  'custo', 'preco', 'gtin_ean', 'condicao', 'peso_liquido', 'peso_bruto', 'largura', 'altura', 'profundidade',
  'descricao_curta', 'imagem_path', 'estoque_minimo', 'estoque_maximo', 'localizacao', 'estoque_inicial',
  'fornecedor_principal_id', 'descricao_fornecedor', 'codigo_fornecedor', 'origem_fiscal', 'ncm', 'cest',
  'ind_escala', 'csosn', 'cst_icms', 'cst_pis', 'cst_cofins', 'cfop_interno', 'cfop_interestadual',
  'aliquota_icms', 'aliquota_pis', 'aliquota_cofins', 'observacao', 'ativo'];
// What an empty form sends (the unit is the header's, Loja Centro).
const EMPTY_BODY = {
  unidade_id: 1, tipo_cadastro: 'PRODUTO', codigo: '', codigo_barras: '', nome: '', marca: '', categoria: '',
  unidade: 'UN', custo: 0, preco: 0, gtin_ean: '', condicao: 'NOVO', peso_liquido: 0, peso_bruto: 0, largura: 0,
  altura: 0, profundidade: 0, descricao_curta: '', imagem_path: '', estoque_minimo: 0, estoque_maximo: 0,
  localizacao: '', estoque_inicial: 0, fornecedor_principal_id: null, descricao_fornecedor: '', codigo_fornecedor: '',
  origem_fiscal: '', ncm: '', cest: '', ind_escala: '', csosn: '', cst_icms: '', cst_pis: '', cst_cofins: '',
  cfop_interno: '', cfop_interestadual: '', aliquota_icms: 0, aliquota_pis: 0, aliquota_cofins: 0, observacao: '',
  ativo: true,
};

const sys = systemWithBrowser();

// A signed-in page that accepts and records its dialogs, and records the
// product list's requests and every change it sends.
async function signedIn(usuario = 'admin', senha = ADMIN_PASSWORD) {
  const page = await freshPage(sys.browser);
  const dialogs = [];
  const lists = [];
  const sent = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.accept(); });
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (r.method() === 'GET' && url.pathname === '/produtos-v28') lists.push(url.search);
    if (r.method() !== 'GET' && (url.pathname.startsWith('/produtos') || url.pathname === '/estoque/ajuste')) {
      sent.push([r.method(), url.pathname, JSON.parse(r.postData())]);
    }
  });
  await signIn(page, usuario, senha);
  return { page, dialogs, lists, sent };
}

async function openProducts(page) {
  const table = page.locator('#prodLista tbody');
  const before = await table.elementHandle({ timeout: 1 }).catch(() => null);
  await page.evaluate(() => abrir('produtos', 'Produtos / Estoque'));
  await until(async () => (await table.count()) === 1 && !(await table.evaluate((t, b) => t === b, before)));
}

// The rows drawn, as the texts of their cells.
function rows(page) {
  return page.$$eval('#prodLista tbody tr', (trs) => trs.map((tr) => Array.from(tr.cells).map((c) => c.textContent)));
}

function row(page, name) {
  return page.locator('#prodLista tbody tr').filter({ has: page.locator('td:nth-child(3)', { hasText: name }) });
}

async function rowOf(page, name) {
  return (await rows(page)).find((r) => r[2] === name);
}

// Waits until the list shows the product's row as expected (or, with
// null, no row of that name).
async function untilRow(page, name, expected) {
  await until(async () => {
    const found = await rowOf(page, name);
    return expected === null ? found === undefined : JSON.stringify(found) === JSON.stringify(expected);
  });
}

async function untilModalGone(page) {
  await page.locator('#mv-modal-v28').waitFor({ state: 'detached' });
}

const modal = (page) => page.locator('#mv-modal-v28');
// A field and a tab (or button) of the open form, by their exact names.
const field = (page, label) => modal(page).getByLabel(label, { exact: true });
const tab = (page, name) => modal(page).getByRole('button', { name, exact: true });

async function product(body) {
  return asAdmin(sys.service, 'POST', '/produtos-v28', { unidade_id: 1, ...body });
}

async function supplierId(nome) {
  return (await asAdmin(sys.service, 'GET', '/fornecedores')).find((f) => f.nome === nome).id;
}

describe('the list', () => {
  test('shows the unit\'s products with their stock, the toolbars and the columns', async () => {
    const { page, lists } = await signedIn();
    try {
      await openProducts(page);
      assert.equal(await page.textContent('.titlebar h1'), 'Produtos e Estoque');
      assert.deepEqual(lists, ['?unidade_id=1&busca=&categoria=&mostrar_inativos=false']);
      assert.deepEqual(await page.$$eval('#prodLista thead th', (ths) => ths.map((t) => t.textContent)),
        ['ID', 'Código', 'Produto', 'Marca', 'Categoria', 'Un.', 'Custo', 'Preço', 'Estoque', 'Mín.', 'Localização',
          'Fornecedor', 'Status', 'Ações']);
      assert.equal(await page.getAttribute('#prodBusca', 'placeholder'), 'Buscar');
      assert.deepEqual(await page.$$eval('#prodCategoria option', (os) => os.map((o) => [o.value, o.textContent])).then((o) => o[0]),
        ['', 'Todas']);
      assert.deepEqual(await page.$$eval('#conteudo .toolbar .btn', (bs) => bs.map((b) => [b.textContent, b.className])), [
        ['Buscar', 'btn'], ['Novo produto', 'btn primary'], ['Imprimir posição de estoque', 'btn'],
        ['Etiquetas em lote', 'btn']]);
      // Loja Centro's two deposits: coffee opened with 40 and 53 units, and
      // its sales were booked on top of what they took; every ninth product
      // runs low with 4 and 4; the delivery is a service without stock.
      // The demo's minimum is 10 for each.
      assert.deepEqual(await rowOf(page, 'Café torrado 500 g'), ['1', 'P0001', 'Café torrado 500 g', '', 'Mercearia', 'UN',
        brl('11,90'), brl('18,90'), '93', '10', '', '', 'ATIVO', ACTIONS_ACTIVE]);
      assert.deepEqual(await rowOf(page, 'Leite integral 1 L'), ['9', 'P0009', 'Leite integral 1 L', '', 'Laticínios', 'UN',
        brl('3,90'), brl('5,79'), '8', '10', '', '', 'ATIVO', ACTIONS_ACTIVE]);
      assert.deepEqual(await rowOf(page, 'Queijo muçarela'), ['10', 'P0010', 'Queijo muçarela', '', 'Laticínios', 'KG',
        brl('32,00'), brl('49,90'), '59', '10', '', '', 'ATIVO', ACTIONS_ACTIVE]);
      // The actions of a row sit in one row of a cell at least 315 px wide,
      // none of them cut off.
      const actions = await page.$eval('#prodLista tbody tr td:last-child', (td) => {
        const cell = td.getBoundingClientRect();
        const buttons = Array.from(td.querySelectorAll('button')).map((b) => b.getBoundingClientRect());
        return { width: cell.width, tops: new Set(buttons.map((b) => Math.round(b.top))).size,
          inside: buttons.every((b) => b.left >= cell.left && b.right <= cell.right) };
      });
      assert.deepEqual([actions.width >= 315, actions.tops, actions.inside], [true, 1, true]);
      await saveScreenshot(page, 'products-list');
    } finally {
      await page.close();
    }
  });
});

describe('a product\'s life', () => {
  test('created with opening stock, listed with it and its movement; edited without it; deactivated and reactivated', async () => {
    const { page, dialogs, sent } = await signedIn();
    const distribuidora = await supplierId('Distribuidora Alimentos SP');
    try {
      await openProducts(page);
      await page.getByRole('button', { name: 'Novo produto' }).click();
      assert.equal(await page.textContent('#mv-modal-v28 h2'), 'Novo Produto');
      assert.deepEqual(await page.$$eval('#mv-modal-v28 .mv-tab', (ts) => ts.map((t) => [t.textContent, t.classList.contains('active')])), [
        ['Características', true], ['Imagens', false], ['Estoque', false], ['Fornecedores', false], ['Dados Fiscais / NF-e', false]]);
      await field(page, 'Nome do produto').fill('  Farinha de mandioca 500 g  ');
      await field(page, 'Código interno / SKU').fill('P9001');
      await field(page, 'Código de barras').fill('7899990000012');
      await field(page, 'Marca').fill('Sítio Bom');
      await field(page, 'Categoria').fill('Mercearia');
      await field(page, 'Unidade').selectOption('PC');
      await field(page, 'Custo').fill('3.2');
      await field(page, 'Preço de venda').fill('5.49');
      await field(page, 'Peso líquido (kg)').fill('0.5');
      await tab(page, 'Estoque').click();
      assert.equal(await page.isVisible('#pfPainel_car'), false);
      assert.equal(await field(page, 'Estoque inicial').inputValue(), '0');
      await field(page, 'Estoque inicial').fill('12.5');
      await field(page, 'Estoque mínimo').fill('2');
      await field(page, 'Localização / Prateleira').fill('Corredor 3');
      assert.equal(await page.locator('#mv-modal-v28').getByText('O saldo atual é controlado pelo módulo Estoque.').count(), 0);
      await tab(page, 'Fornecedores').click();
      await field(page, 'Fornecedor principal').selectOption({ label: 'Distribuidora Alimentos SP' });
      assert.equal(await field(page, 'Preço de custo atual').inputValue(), brl('0,00'));
      await tab(page, 'Dados Fiscais / NF-e').click();
      await field(page, 'Origem da mercadoria').selectOption({ label: '0 - Nacional' });
      await tab(page, 'Salvar cadastro').click();
      await untilModalGone(page);

      const [method, path, body] = sent.shift();
      assert.deepEqual([method, path], ['POST', '/produtos-v28']);
      assert.deepEqual(Object.keys(body), BODY_KEYS);
      assert.deepEqual(body, { ...EMPTY_BODY, codigo: 'P9001', codigo_barras: '7899990000012',
        nome: 'Farinha de mandioca 500 g', marca: 'Sítio Bom', categoria: 'Mercearia', unidade: 'PC', custo: 3.2,
        preco: 5.49, peso_liquido: 0.5, estoque_minimo: 2, localizacao: 'Corredor 3', estoque_inicial: 12.5,
        fornecedor_principal_id: distribuidora, origem_fiscal: '0' });
      await until(async () => (await rowOf(page, 'Farinha de mandioca 500 g')) !== undefined);
      const id = (await rowOf(page, 'Farinha de mandioca 500 g'))[0];
      const listed = ['P9001', 'Farinha de mandioca 500 g', 'Sítio Bom', 'Mercearia', 'PC', brl('3,20'), brl('5,49'),
        '12,5', '2', 'Corredor 3', 'Distribuidora Alimentos SP'];
      assert.deepEqual(await rowOf(page, 'Farinha de mandioca 500 g'), [id, ...listed, 'ATIVO', ACTIONS_ACTIVE]);
      // The opening stock is one entry in the unit's first deposit.
      const moves = await asAdmin(sys.service, 'GET', '/estoque-v28/movimentos?unidade_id=1&busca=P9001');
      assert.deepEqual(moves.map((m) => [m.produto, m.tipo, m.quantidade, m.origem, m.deposito_nome]),
        [['Farinha de mandioca 500 g', 'ENTRADA', 12.5, 'ESTOQUE_INICIAL', 'Depósito principal']]);

      // The edit shows what was saved; the opening stock is closed to it.
      await row(page, 'Farinha de mandioca 500 g').getByRole('button', { name: 'Editar' }).click();
      await modal(page).waitFor();
      assert.equal(await page.textContent('#mv-modal-v28 h2'), 'Editar Produto');
      assert.equal(await field(page, 'Nome do produto').inputValue(), 'Farinha de mandioca 500 g');
      assert.equal(await field(page, 'Unidade').inputValue(), 'PC');
      assert.equal(await field(page, 'Fornecedor principal').inputValue(), String(distribuidora));
      assert.equal(await field(page, 'Origem da mercadoria').inputValue(), '0');
      assert.equal(await field(page, 'Preço de custo atual').inputValue(), brl('3,20'));
      await tab(page, 'Estoque').click();
      assert.equal(await field(page, 'Estoque inicial').isDisabled(), true);
      assert.equal(await field(page, 'Estoque inicial').inputValue(), '0');
      await page.getByText('O saldo atual é controlado pelo módulo Estoque.').waitFor();
      // Whatever the closed field holds, an edit sends no opening stock.
      await page.$eval('#pf_estoque_inicial', (f) => { f.value = '7'; });
      await tab(page, 'Características').click();
      await field(page, 'Preço de venda').fill('5.99');
      await tab(page, 'Salvar cadastro').click();
      await untilModalGone(page);
      assert.deepEqual(sent.shift(), ['PUT', `/produtos-v28/${id}`, { ...body, preco: 5.99, estoque_inicial: 0 }]);
      await untilRow(page, 'Farinha de mandioca 500 g',
        [id, ...listed.slice(0, 6), brl('5,99'), ...listed.slice(7), 'ATIVO', ACTIONS_ACTIVE]);
      assert.equal((await asAdmin(sys.service, 'GET', '/estoque-v28/movimentos?unidade_id=1&busca=P9001')).length, 1);

      await row(page, 'Farinha de mandioca 500 g').getByRole('button', { name: 'Inativar' }).click();
      await untilRow(page, 'Farinha de mandioca 500 g', null);
      assert.deepEqual(sent.shift(), ['POST', `/produtos/${id}/status`, { ativo: false }]);
      await page.getByLabel('Mostrar inativos').check();
      await untilRow(page, 'Farinha de mandioca 500 g',
        [id, ...listed.slice(0, 6), brl('5,99'), ...listed.slice(7), 'INATIVO', ACTIONS_INACTIVE]);
      await row(page, 'Farinha de mandioca 500 g').getByRole('button', { name: 'Reativar' }).click();
      await untilRow(page, 'Farinha de mandioca 500 g',
        [id, ...listed.slice(0, 6), brl('5,99'), ...listed.slice(7), 'ATIVO', ACTIONS_ACTIVE]);
      assert.deepEqual(sent.shift(), ['POST', `/produtos/${id}/status`, { ativo: true }]);
      assert.equal(await page.isChecked('#prodInativos'), true, 'the reload keeps the filters');
      assert.deepEqual([sent, dialogs], [[], []]);
    } finally {
      await page.close();
    }
  });
});

describe('the filters', () => {
  test('stay when the screen is opened again from the menu, and start empty from another screen', async () => {
    const { page, lists } = await signedIn();
    try {
      await openProducts(page);
      await page.fill('#prodBusca', 'café');
      await page.getByRole('button', { name: 'Buscar', exact: true }).click();
      await until(async () => (await rows(page)).length === 2);
      assert.deepEqual((await rows(page)).map((r) => r[2]), ['Café solúvel 100 g', 'Café torrado 500 g']);
      await page.selectOption('#prodCategoria', 'Bebidas');
      await until(async () => (await rows(page)).length === 1);
      assert.deepEqual((await rows(page)).map((r) => r[2]), ['Café solúvel 100 g']);
      await page.getByLabel('Mostrar inativos').check();
      await until(() => lists.length === 4);
      assert.deepEqual(lists, ['?unidade_id=1&busca=&categoria=&mostrar_inativos=false',
        '?unidade_id=1&busca=caf%C3%A9&categoria=&mostrar_inativos=false',
        '?unidade_id=1&busca=caf%C3%A9&categoria=Bebidas&mostrar_inativos=false',
        '?unidade_id=1&busca=caf%C3%A9&categoria=Bebidas&mostrar_inativos=true']);

      await openProducts(page);
      assert.equal(lists[4], '?unidade_id=1&busca=caf%C3%A9&categoria=Bebidas&mostrar_inativos=true');
      assert.deepEqual([await page.inputValue('#prodBusca'), await page.inputValue('#prodCategoria'),
        await page.isChecked('#prodInativos')], ['café', 'Bebidas', true]);

      await page.evaluate(() => abrir('histcaixa', 'Histórico de caixas'));
      await page.locator('#conteudo .neg-table').waitFor();
      await openProducts(page);
      assert.equal(lists[5], '?unidade_id=1&busca=&categoria=&mostrar_inativos=false');
      assert.deepEqual([await page.inputValue('#prodBusca'), await page.inputValue('#prodCategoria'),
        await page.isChecked('#prodInativos')], ['', '', false]);
      assert.equal(lists.length, 6);
    } finally {
      await page.close();
    }
  });

  test('a load a newer one overtakes is cancelled, and the newer one is drawn', async () => {
    const { page } = await signedIn();
    const held = [];
    const failed = [];
    page.on('requestfailed', (r) => {
      if (new URL(r.url()).pathname === '/produtos-v28') failed.push([new URL(r.url()).search, r.failure().errorText]);
    });
    try {
      await openProducts(page);
      // The answer for "Bebidas" is held back; "Limpeza" is chosen meanwhile.
      await page.route('**/produtos-v28?*categoria=Bebidas*', (route) => { held.push(route); });
      await page.selectOption('#prodCategoria', 'Bebidas');
      await until(async () => held.length === 1);
      await page.selectOption('#prodCategoria', 'Limpeza');
      await until(async () => failed.length === 1);
      assert.deepEqual(failed, [['?unidade_id=1&busca=&categoria=Bebidas&mostrar_inativos=false', 'net::ERR_ABORTED']]);
      await until(async () => (await rows(page)).length > 0 &&
        (await rows(page)).every((r) => r[4] === 'Limpeza'));
      assert.equal(await page.locator('#conteudo .notice').count(), 0, 'a cancelled load shows no message');
    } finally {
      await page.unroute('**/produtos-v28?*categoria=Bebidas*');
      await Promise.all(held.map((route) => route.abort().catch(() => {})));
      await page.close();
    }
  });

  test('a list the user may not read leaves the title and the service\'s message', async () => {
    const user = await createUser(sys.service, { allowed: ['caixa_ver'] });
    const { page } = await signedIn(user.usuario, user.senha);
    try {
      await page.evaluate(() => abrir('produtos', 'Produtos'));
      await page.locator('#conteudo .notice').waitFor();
      assert.equal(await page.textContent('.titlebar h1'), 'Produtos e Estoque');
      assert.equal(await page.textContent('#conteudo .notice'), 'Você não tem permissão para esta ação.');
    } finally {
      await page.close();
    }
  });
});

describe('the form', () => {
  // Each case fills a new product's form, then saves: what was sent (or
  // nothing), the alert, and whether the form stays open.
  const cases = [
    { name: 'a name of spaces is refused by the page',
      fill: async (page) => { await field(page, 'Nome do produto').fill('   '); },
      alert: 'Informe o nome do produto/serviço.', sent: null, typed: '   ' },
    { name: 'NCM and CEST typed with dots and a hyphen are sent with their digits alone',
      fill: async (page) => {
        await field(page, 'Nome do produto').fill('Tapioca 1 kg');
        await tab(page, 'Dados Fiscais / NF-e').click();
        await field(page, 'NCM').fill('1234.56-78');
        await field(page, 'CEST').fill('12.345.67');
        await field(page, 'Produção em escala relevante').selectOption({ label: 'S - Sim' });
        await field(page, 'CSOSN (Simples Nacional)').fill('102');
        await field(page, 'CFOP dentro do estado').fill('5102');
        await field(page, 'Alíquota ICMS (%)').fill('18');
      },
      sent: { nome: 'Tapioca 1 kg', ncm: '12345678', cest: '1234567', ind_escala: 'S', csosn: '102', cfop_interno: '5102',
        aliquota_icms: 18 } },
    { name: 'a service is sent without any stock figure, and its stock tab says it does not apply',
      fill: async (page) => {
        await field(page, 'Nome do produto').fill('Montagem de cesta');
        await tab(page, 'Estoque').click();
        await field(page, 'Estoque mínimo').fill('5');
        await field(page, 'Estoque máximo').fill('50');
        await field(page, 'Estoque inicial').fill('3');
        await tab(page, 'Características').click();
        await field(page, 'Tipo do cadastro').selectOption({ label: 'Serviço' });
        assert.equal(await page.textContent('#pfAba_est'), 'Estoque (não se aplica)');
        await tab(page, 'Estoque (não se aplica)').click();
        assert.deepEqual([await page.isVisible('#pfServicoAviso'), await page.isVisible('#pf_estoque_minimo')], [true, false]);
        assert.equal(await page.textContent('#pfServicoAviso'),
          'Este cadastro é um serviço. Serviços não possuem saldo, entrada, saída ou transferência de estoque.');
      },
      sent: { nome: 'Montagem de cesta', tipo_cadastro: 'SERVICO' }, listed: ['Montagem de cesta', '0', '0'] },
    { name: 'the type switched back to product gives the stock tab back',
      fill: async (page) => {
        await field(page, 'Nome do produto').fill('Cesta pronta');
        await field(page, 'Tipo do cadastro').selectOption({ label: 'Serviço' });
        await field(page, 'Tipo do cadastro').selectOption({ label: 'Produto' });
        assert.equal(await page.textContent('#pfAba_est'), 'Estoque');
        await tab(page, 'Estoque').click();
        await field(page, 'Estoque mínimo').fill('5');
        assert.equal(await page.isVisible('#pfServicoAviso'), false);
      },
      sent: { nome: 'Cesta pronta', estoque_minimo: 5 }, listed: ['Cesta pronta', '0', '5'] },
    { name: 'a code another product has is refused by the service, and the form keeps what was typed',
      fill: async (page) => {
        await field(page, 'Nome do produto').fill('Café especial');
        await field(page, 'Código interno / SKU').fill('P0001');
      },
      sent: { nome: 'Café especial', codigo: 'P0001' },
      alert: 'O código interno P0001 já está em uso no produto Café torrado 500 g (ID 1).', typed: 'Café especial' },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const { page, dialogs, sent } = await signedIn();
      try {
        await openProducts(page);
        await page.getByRole('button', { name: 'Novo produto' }).click();
        await modal(page).waitFor();
        await c.fill(page);
        await tab(page, 'Salvar cadastro').click();
        if (c.alert) {
          await until(() => dialogs.length === 1);
          assert.deepEqual(dialogs, [c.alert]);
          // A round trip through the page lets a request that followed show up.
          await page.evaluate(() => api('/me'));
          assert.deepEqual(sent, c.sent ? [['POST', '/produtos-v28', { ...EMPTY_BODY, ...c.sent }]] : []);
          assert.equal(await page.textContent('#mv-modal-v28 h2'), 'Novo Produto', 'the form stays open');
          assert.equal(await field(page, 'Nome do produto').inputValue(), c.typed);
          assert.equal(await page.locator('#pfSalvar').isEnabled(), true);
        } else {
          await until(async () => dialogs.length > 0 || (await modal(page).count()) === 0);
          assert.deepEqual(dialogs, []);
          assert.deepEqual(sent, [['POST', '/produtos-v28', { ...EMPTY_BODY, ...c.sent }]]);
          if (c.listed) {
            await until(async () => (await rowOf(page, c.listed[0])) !== undefined);
            const r = await rowOf(page, c.listed[0]);
            assert.deepEqual([r[2], r[8], r[9]], c.listed);
          }
        }
      } finally {
        await page.close();
      }
    });
  }
});

// Opens the list on one product, found by its code.
async function listOnly(page, code) {
  await openProducts(page);
  await page.fill('#prodBusca', code);
  await page.getByRole('button', { name: 'Buscar', exact: true }).click();
  await until(async () => (await rows(page)).length === 1 && (await rows(page))[0][1] === code);
}

describe('the stock adjustment', () => {
  test('books entries and exits in the chosen deposit; an exit above the balance keeps the dialog with the service\'s message', async () => {
    const polvilho = await product({ nome: 'Polvilho doce 500 g', codigo: 'P9101', preco: 6.5, estoque_inicial: 12.5 });
    const { page, dialogs, sent } = await signedIn();
    try {
      await listOnly(page, 'P9101');
      await row(page, 'Polvilho doce 500 g').getByRole('button', { name: 'Ajustar estoque' }).click();
      await modal(page).waitFor();
      assert.equal(await page.textContent('#mv-modal-v28 h2'), 'Ajustar estoque — Polvilho doce 500 g');
      assert.deepEqual(await page.$$eval('#ajDeposito option', (os) => os.map((o) => [o.textContent, o.selected])),
        [['Depósito principal', true], ['Prateleira da loja', false]]);
      assert.deepEqual([await field(page, 'Tipo').inputValue(), await field(page, 'Quantidade').inputValue(),
        await field(page, 'Observação').inputValue()], ['ENTRADA', '1', 'Ajuste manual de estoque']);
      assert.deepEqual(await modal(page).locator('.modalfoot .btn').allTextContents(), ['Cancelar', 'Confirmar ajuste']);

      // Each adjustment from the dialog, one after the other: what is sent,
      // and the balance the list then shows (12,5 opened the product).
      const adjustments = [
        { quantidade: '2.5', sent: { deposito_id: 1, quantidade: 2.5, tipo: 'ENTRADA', observacao: 'Ajuste manual de estoque' },
          stock: '15' },
        { tipo: 'SAIDA', quantidade: '20', sent: { deposito_id: 1, quantidade: 20, tipo: 'SAIDA', observacao: 'Ajuste manual de estoque' },
          alert: 'Estoque insuficiente de Polvilho doce 500 g em Depósito principal: disponível 15.000.' },
        { tipo: 'SAIDA', quantidade: '4.25', observacao: '  Quebra na prateleira  ',
          sent: { deposito_id: 1, quantidade: 4.25, tipo: 'SAIDA', observacao: 'Quebra na prateleira' }, stock: '10,75' },
        { deposito: 'Prateleira da loja', quantidade: '1000.5', observacao: '',
          sent: { deposito_id: 2, quantidade: 1000.5, tipo: 'ENTRADA', observacao: '' }, stock: '1.011,25' },
      ];
      for (const a of adjustments) {
        if (await modal(page).count() === 0) {
          await row(page, 'Polvilho doce 500 g').getByRole('button', { name: 'Ajustar estoque' }).click();
          await modal(page).waitFor();
        }
        if (a.deposito) await field(page, 'Depósito').selectOption({ label: a.deposito });
        if (a.tipo) await field(page, 'Tipo').selectOption(a.tipo);
        await field(page, 'Quantidade').fill(a.quantidade);
        if (a.observacao !== undefined) await field(page, 'Observação').fill(a.observacao);
        await modal(page).getByRole('button', { name: 'Confirmar ajuste' }).click();
        if (a.alert) {
          await until(() => dialogs.length === 1);
          assert.equal(dialogs.shift(), a.alert);
          assert.equal(await field(page, 'Quantidade').inputValue(), a.quantidade, 'the dialog stays with what was typed');
          assert.equal(await page.locator('#ajConfirmar').isEnabled(), true);
        } else {
          await untilModalGone(page);
          await until(async () => (await rowOf(page, 'Polvilho doce 500 g'))[8] === a.stock);
        }
        assert.deepEqual(sent.shift(), ['POST', '/estoque/ajuste', { unidade_id: 1, produto_id: polvilho.id, ...a.sent }]);
      }
      assert.deepEqual([sent, dialogs], [[], []]);
      const moves = await asAdmin(sys.service, 'GET', '/estoque-v28/movimentos?unidade_id=1&busca=P9101');
      assert.deepEqual(moves.map((m) => [m.tipo, m.quantidade, m.origem, m.deposito_nome]), [
        ['ENTRADA', 1000.5, 'AJUSTE', 'Prateleira da loja'], ['SAIDA', 4.25, 'AJUSTE', 'Depósito principal'],
        ['ENTRADA', 2.5, 'AJUSTE', 'Depósito principal'], ['ENTRADA', 12.5, 'ESTOQUE_INICIAL', 'Depósito principal']]);
      // The search is kept by the reloads.
      assert.equal(await page.inputValue('#prodBusca'), 'P9101');
    } finally {
      await page.close();
    }
  });

  test('a name with "&" and "<" shows unchanged in the list, the form and the dialog\'s title', async () => {
    const name = 'Goiabada & Queijo <Minas> "casal"';
    await product({ nome: name, codigo: 'P9102', preco: 12 });
    const { page } = await signedIn();
    try {
      await listOnly(page, 'P9102');
      assert.equal((await rows(page))[0][2], name);
      await row(page, 'Goiabada').getByRole('button', { name: 'Editar' }).click();
      await modal(page).waitFor();
      assert.equal(await field(page, 'Nome do produto').inputValue(), name);
      await tab(page, 'Cancelar').click();
      await untilModalGone(page);
      await row(page, 'Goiabada').getByRole('button', { name: 'Ajustar estoque' }).click();
      await modal(page).waitFor();
      assert.equal(await page.textContent('#mv-modal-v28 h2'), `Ajustar estoque — ${name}`);
      await saveScreenshot(page, 'products-adjustment');
    } finally {
      await page.close();
    }
  });
});

// A 2 by 2 PNG (red and green pixels).
const PNG_BASE64 = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEUlEQVR4nGP4z8DA8B+MgBgAHfAD/dPQfSYAAAAASUVORK5CYII=';
const PNG = Buffer.from(PNG_BASE64, 'base64');

// The form of one product opened on its image tab.
async function imageTab(page, code, name) {
  await listOnly(page, code);
  await row(page, name).getByRole('button', { name: 'Editar' }).click();
  await modal(page).waitFor();
  await tab(page, 'Imagens').click();
}

// The preview as shown: the picture's address, or the placeholder's text.
async function preview(page) {
  return page.evaluate(() => ({
    picture: document.getElementById('pfImagemPrevia').classList.contains('hidden') ? null
      : document.getElementById('pfImagemPrevia').getAttribute('src'),
    placeholder: document.getElementById('pfImagemCaixa').classList.contains('hidden') ? null
      : document.getElementById('pfImagemCaixa').textContent,
  }));
}

describe('the product image', () => {
  test('a PNG chosen is previewed, saved, served by the service, named when the product is opened again and kept', async () => {
    const made = await product({ nome: 'Pão de queijo congelado', codigo: 'P9201', preco: 19.9 });
    const { page, dialogs, sent } = await signedIn();
    try {
      await imageTab(page, 'P9201', 'Pão de queijo congelado');
      assert.deepEqual(await preview(page), { picture: null, placeholder: 'Sem imagem' });
      assert.equal(await modal(page).getByText('Formatos recomendados: JPG, PNG ou WEBP. A imagem fica vinculada ao cadastro.').count(), 1);
      assert.equal(await page.getAttribute('#pfImagemArquivo', 'accept'), 'image/jpeg,image/png,image/webp');
      const chooser = page.waitForEvent('filechooser');
      await tab(page, 'Selecionar imagem do computador').click();
      await (await chooser).setFiles({ name: 'foto.png', mimeType: 'image/png', buffer: PNG });
      const dataUrl = `data:image/png;base64,${PNG_BASE64}`;
      await until(async () => (await preview(page)).picture !== null);
      assert.deepEqual(await preview(page), { picture: dataUrl, placeholder: null });
      await saveScreenshot(page, 'products-image');
      await tab(page, 'Salvar cadastro').click();
      await untilModalGone(page);
      assert.equal(sent.shift()[2].imagem_path, dataUrl);

      const stored = await asAdmin(sys.service, 'GET', `/produtos-v28/${made.id}?unidade_id=1`);
      const match = stored.imagem_path.match(new RegExp(`^/produtos-v28/imagens/(${made.id}-[0-9a-f]+\\.png)$`));
      assert.ok(match, stored.imagem_path);
      const answer = await fetch(sys.service.url + stored.imagem_path,
        { headers: { Authorization: `Bearer ${await page.evaluate(() => token)}` } });
      assert.equal(answer.status, 200);
      assert.equal(answer.headers.get('content-type'), 'image/png');
      assert.deepEqual(Buffer.from(await answer.arrayBuffer()), PNG);

      // Opened again: the stored file is named, and saving sends its path back.
      await row(page, 'Pão de queijo congelado').getByRole('button', { name: 'Editar' }).click();
      await modal(page).waitFor();
      await tab(page, 'Imagens').click();
      assert.deepEqual(await preview(page), { picture: null, placeholder: match[1] });
      await tab(page, 'Características').click();
      await field(page, 'Preço de venda').fill('21.5');
      await tab(page, 'Salvar cadastro').click();
      await untilModalGone(page);
      const [method, , body] = sent.shift();
      assert.deepEqual([method, body.imagem_path, body.preco], ['PUT', stored.imagem_path, 21.5]);
      const kept = await asAdmin(sys.service, 'GET', `/produtos-v28/${made.id}?unidade_id=1`);
      assert.deepEqual([kept.imagem_path, kept.preco], [stored.imagem_path, 21.5]);
      assert.deepEqual(dialogs, []);
    } finally {
      await page.close();
    }
  });

  // Files chosen in the image tab: the media type the browser gives decides,
  // not the name; 5 MB (5,242,880 bytes) is the most.
  const MB5 = 5 * 1024 * 1024;
  const files = [
    { name: 'a GIF is refused', file: { name: 'foto.gif', mimeType: 'image/gif', buffer: Buffer.from('GIF89a') },
      alert: 'Selecione uma imagem JPG, PNG ou WEBP.' },
    { name: 'a GIF named as a PNG is refused', file: { name: 'foto.png', mimeType: 'image/gif', buffer: Buffer.from('GIF89a') },
      alert: 'Selecione uma imagem JPG, PNG ou WEBP.' },
    { name: 'a WEBP named as a GIF is taken', file: { name: 'foto.gif', mimeType: 'image/webp', buffer: Buffer.from('RIFF') },
      // "RIFF" in Base64.
      taken: 'data:image/webp;base64,UklGRg==' },
    { name: 'a JPEG of exactly 5 MB is taken', file: { name: 'grande.jpg', mimeType: 'image/jpeg', buffer: Buffer.alloc(MB5) },
      // "data:image/jpeg;base64," and 4 characters for every 3 bytes, the last 2 padded: 23 + 6,990,508.
      takenLength: 6990531 },
    { name: 'a JPEG one byte over 5 MB is refused', file: { name: 'grande.jpg', mimeType: 'image/jpeg', buffer: Buffer.alloc(MB5 + 1) },
      alert: 'A imagem deve ter no máximo 5 MB.' },
  ];
  for (const f of files) {
    test(f.name, async () => {
      const { page, dialogs } = await signedIn();
      try {
        await openProducts(page);
        await page.getByRole('button', { name: 'Novo produto' }).click();
        await modal(page).waitFor();
        await tab(page, 'Imagens').click();
        await page.setInputFiles('#pfImagemArquivo', f.file);
        if (f.alert) {
          await until(() => dialogs.length === 1);
          assert.deepEqual(dialogs, [f.alert]);
          assert.deepEqual(await preview(page), { picture: null, placeholder: 'Sem imagem' });
          assert.equal(await page.evaluate(() => _v28ProductImageData), '');
        } else {
          await until(async () => (await preview(page)).picture !== null);
          const shown = await page.evaluate(() => [_v28ProductImageData.length, _v28ProductImageData.slice(0, 40),
            document.getElementById('pfImagemPrevia').getAttribute('src') === _v28ProductImageData]);
          if (f.taken) assert.deepEqual(shown, [f.taken.length, f.taken, true]);
          else assert.deepEqual([shown[0], shown[1].slice(0, 23), shown[2]], [f.takenLength, 'data:image/jpeg;base64,', true]);
          assert.deepEqual(dialogs, []);
        }
      } finally {
        await page.close();
      }
    });
  }
});

describe('a long list', () => {
  test('draws the rows in view as it scrolls, and prints every row', async () => {
    // A hundred products of their own category, named in list order.
    for (let n = 1; n <= 100; n++) {
      const nn = String(n).padStart(3, '0');
      await product({ nome: `Rolagem ${nn}`, codigo: `ROL${nn}`, categoria: 'Rolagem', preco: n });
    }
    const { page } = await signedIn();
    try {
      await openProducts(page);
      await page.selectOption('#prodCategoria', 'Rolagem');
      await until(async () => (await rows(page))[0]?.[2] === 'Rolagem 001' && (await rowOf(page, 'Café torrado 500 g')) === undefined);
      await page.locator('#prodLista').evaluate(async (box) => {
        box.scrollTop = box.scrollHeight;
        await new Promise((r) => requestAnimationFrame(r));
      });
      await until(async () => (await rowOf(page, 'Rolagem 100')) !== undefined);
      const drawn = (await rows(page)).map((r) => r[2]);
      assert.equal(drawn.includes('Rolagem 001'), false, 'the first rows are no longer drawn');
      assert.equal(drawn.length < 100, true);
      // The last row shows at the bottom of the scrolled box, under the header.
      assert.equal(await row(page, 'Rolagem 100').isVisible(), true);
      assert.deepEqual((await rowOf(page, 'Rolagem 100')).slice(0, 8),
        [(await rowOf(page, 'Rolagem 100'))[0], 'ROL100', 'Rolagem 100', '', 'Rolagem', 'UN', brl('0,00'), brl('100,00')]);

      const printed = await page.evaluate(() => {
        let rowsPrinted = null;
        window.print = () => {
          rowsPrinted = Array.from(document.querySelectorAll('#prodLista tbody tr')).map((tr) => tr.cells[2].textContent);
        };
        imprimirPosicaoEstoqueV28();
        return rowsPrinted;
      });
      assert.deepEqual(printed, Array.from({ length: 100 }, (_, i) => `Rolagem ${String(i + 1).padStart(3, '0')}`));
      assert.equal((await rows(page)).length < 100, true, 'the screen draws the rows in view again');
      assert.equal(await row(page, 'Rolagem 100').isVisible(), true);
    } finally {
      await page.close();
    }
  });
});
