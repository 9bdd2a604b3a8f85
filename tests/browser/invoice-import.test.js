// The import of a supplier's electronic invoice in the browser, against the
// real agent and service: files refused before any upload, the preview of an
// authorised invoice (matched and new items) and of one without protocol
// (the service's warnings), the file that was read being the one imported,
// the query of each choice, a refusal that keeps the file, the import with
// its new products, stock, costs and payables read back from the service,
// the history, the same invoice again, and the deposit rules.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import { NBSP, asAdmin, createUser, freshPage, signIn, until } from './lib/client.js';
import { systemWithBrowser } from './lib/fixture.js';
import { nfeXml } from './lib/nfe.js';
import { ADMIN_PASSWORD } from './lib/system.js';

const sys = systemWithBrowser();

const TITLE = 'Importar NF-e de Entrada (XML)';
const UNCHECKED_SIGNATURE = 'A assinatura digital do arquivo não pôde ser conferida (certificado ou formato inválido).';

// Access keys with their check digits worked out by hand (weights 2 to 9 from
// the right over the first 43 digits, 11 minus the remainder).
const KEY_A = '35250344555666000181550010000012341123456783';
const KEY_B = '35250344555666000181550010000012351876543214';
const KEY_C = '35250355666777000181550020000007771112233440';

// Demo products the invoices bring again, by the barcodes the demo company
// gives them, and a new EAN-13 (7 8 9 9 9 9 9 0 0 0 0 1 weighed 1 and 3 sum
// to 115, so its check digit is 5).
const CAFE_EAN = '7891000000001';
const ACUCAR_EAN = '7891000000002';
const ARROZ_EAN = '7891000000003';
const NEW_EAN = '7899999000015';

const DISTRIBUIDORA = { cnpj: '44555666000181', emitente: 'Distribuidora Alimentos SP' };
const ISSUED = '2025-03-10T10:00:00-03:00';

function line(codigo, ean, descricao, unidade, quantidade, valorUnitario, valorTotal) {
  return { codigo, ean, descricao, ncm: '19053100', cfop: '5102', unidade, quantidade, valorUnitario, valorTotal };
}

// Two demo products, two products the shop does not have; 30,00 + 25,50 +
// 31,00 + 12,50 = 99,00 in two instalments of 49,50.
const INVOICE_A = nfeXml({
  ...DISTRIBUIDORA, chave: KEY_A, numero: '1234', serie: '1', emissao: ISSUED, valorTotal: '99.00', protocolo: true,
  itens: [
    line('F-01', CAFE_EAN, 'Cafe torrado 500g', 'UN', '12.0000', '2.5000000000', '30.00'),
    line('F-02', ACUCAR_EAN, 'Acucar cristal 1kg', 'UN', '6.0000', '4.2500000000', '25.50'),
    line('F-NOVO-1', NEW_EAN, 'Biscoito Amanteigado Serrano 200g', 'UN', '10.0000', '3.1000000000', '31.00'),
    line('F-NOVO-2', 'SEM GTIN', 'Farinha de Rosca Serrano 500g', 'KG', '2.5000', '5.0000000000', '12.50'),
  ],
  duplicatas: [
    { numero: '001', vencimento: '2025-04-09', valor: '49.50' },
    { numero: '002', vencimento: '2025-05-09', valor: '49.50' },
  ],
});

// The same supplier's next invoice, not authorised (no protocol).
const INVOICE_B = nfeXml({
  ...DISTRIBUIDORA, chave: KEY_B, numero: '1235', serie: '1', emissao: ISSUED, valorTotal: '30.00', protocolo: false,
  itens: [line('F-01', CAFE_EAN, 'Cafe torrado 500g', 'UN', '12.0000', '2.5000000000', '30.00')],
});

// Another supplier's invoice whose one item the shop has: 4 × 7,75 = 31,00.
const INVOICE_C = nfeXml({
  cnpj: '55666777000181', emitente: 'Laticinios Serra Verde', chave: KEY_C, numero: '777', serie: '2',
  emissao: ISSUED, valorTotal: '31.00', protocolo: true,
  itens: [line('L-9', ARROZ_EAN, 'Arroz tipo 1 5kg', 'UN', '4.0000', '7.7500000000', '31.00')],
  duplicatas: [{ numero: '1', vencimento: '2025-04-09', valor: '31.00' }],
});

function xmlFile(name, text) {
  return { name, mimeType: 'text/xml', buffer: Buffer.from(text, 'utf8') };
}

// A signed-in page that records its dialogs (confirms accepted) and the
// requests it sends to the invoice paths, with their query and headers.
async function signedIn(usuario = 'admin', senha = ADMIN_PASSWORD) {
  const page = await freshPage(sys.browser);
  const dialogs = [];
  const uploads = [];
  page.on('dialog', (d) => { dialogs.push(`${d.type()}: ${d.message()}`); d.accept(); });
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (!url.pathname.startsWith('/fiscal/entrada/')) return;
    const headers = r.headers();
    uploads.push({ method: r.method(), path: url.pathname, query: url.search,
      contentType: headers['content-type'] || '', authorization: headers.authorization || '' });
  });
  await signIn(page, usuario, senha);
  return { page, dialogs, uploads };
}

async function openImport(page) {
  await page.evaluate((t) => abrir('nfeentrada', t), TITLE);
  await page.locator('#nfeArquivo').waitFor();
}

function button(page, name) {
  return page.locator('#conteudo').getByRole('button', { name, exact: true });
}

// Reads the file now in the chooser and waits for its preview.
async function readFile(page, file) {
  await page.setInputFiles('#nfeArquivo', file);
  await page.evaluate(() => document.querySelectorAll('#nfeResultado .mv-panel').forEach((p) => { p.dataset.antigo = '1'; }));
  await button(page, 'Ler e conferir XML').click();
  await page.locator('#nfeResultado .mv-panel:not([data-antigo])').first().waitFor({ timeout: 15000 });
}

// Confirms the preview on screen and waits for the dialogs it brings.
async function confirmImport(page, dialogs, count) {
  const before = dialogs.length;
  await button(page, 'Confirmar entrada no estoque').click();
  await until(() => dialogs.length >= before + count);
  return dialogs.slice(before);
}

async function tableRows(page, selector) {
  return page.$$eval(`${selector} tbody tr`, (trs) => trs.map((tr) => Array.from(tr.cells).map((c) => c.textContent)));
}

async function options(page, id) {
  return page.$$eval(`#${id} option`, (os) => os.map((o) => [o.value, o.textContent]));
}

async function productsByBarcode() {
  const list = await asAdmin(sys.service, 'GET', '/produtos?unidade_id=1');
  return Object.fromEntries(list.filter((p) => p.codigo_barras).map((p) => [p.codigo_barras, p]));
}

const R = (text) => `R$${NBSP}${text}`;

// The demo catalogue by barcode as it was before any import, read once.
let demoRead = null;
function demoCatalogue() {
  demoRead ??= (async () => {
    const demo = await productsByBarcode();
    // The products the invoices name are the demo's, as the expected values assume.
    assert.deepEqual([CAFE_EAN, ACUCAR_EAN, ARROZ_EAN].map((e) => [demo[e].nome, demo[e].custo]),
      [['Café torrado 500 g', 11.9], ['Açúcar cristal 1 kg', 3.2], ['Arroz tipo 1 5 kg', 19.5]]);
    assert.equal(demo[NEW_EAN], undefined);
    return demo;
  })();
  return demoRead;
}

describe('reading an invoice', () => {
  test('the screen, files refused before any upload, and the preview of an authorised invoice and of one without protocol', async () => {
    await demoCatalogue();
    const { page, dialogs, uploads } = await signedIn();
    try {
      await openImport(page);
      assert.equal(await page.textContent('.titlebar h1'), TITLE);
      assert.equal(await page.textContent('.mv-nfe-card h3'), 'Importar XML da NF-e do fornecedor');
      assert.equal(await page.textContent('.mv-nfe-nota'),
        'Selecione o XML recebido do fornecedor. Primeiro confira os dados; nada entra no estoque até você confirmar.');
      assert.deepEqual(await page.$$eval('.mv-nfe-card .field', (fs) => fs.map((f) => [f.querySelector('label').textContent,
        f.className])), [['Arquivo XML da NF-e', 'field span2'], ['Estoque de destino', 'field'], ['Produtos novos', 'field'],
        ['Financeiro', 'field']]);
      assert.equal(await page.getAttribute('#nfeArquivo', 'accept'), '.xml,text/xml,application/xml');
      assert.deepEqual(await options(page, 'nfeDeposito'),
        [['', 'Geral / padrão da unidade'], ['1', 'Depósito principal'], ['2', 'Prateleira da loja']]);
      assert.deepEqual(await options(page, 'nfeProdutosNovos'), [['1', 'Cadastrar automaticamente'], ['0', 'Não cadastrar']]);
      assert.deepEqual(await options(page, 'nfeFinanceiro'),
        [['1', 'Gerar contas a pagar pelas duplicatas'], ['0', 'Não gerar contas a pagar']]);
      assert.deepEqual(await page.$$eval('#nfeDeposito, #nfeProdutosNovos, #nfeFinanceiro', (ss) => ss.map((s) => s.value)),
        ['', '1', '1']);
      assert.deepEqual(await page.$$eval('#conteudo .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Ler e conferir XML', 'btn primary'], ['Histórico de entradas', 'btn']]);
      assert.equal(await page.innerHTML('#nfeResultado'), '');

      // Refused in the page: nothing chosen, a name not ending in .xml.
      await button(page, 'Ler e conferir XML').click();
      await until(() => dialogs.length === 1);
      await page.setInputFiles('#nfeArquivo', { name: 'nota.xml.txt', mimeType: 'text/plain', buffer: Buffer.from(INVOICE_A) });
      await button(page, 'Ler e conferir XML').click();
      await until(() => dialogs.length === 2);
      assert.deepEqual(dialogs, ['alert: Selecione o arquivo XML da NF-e.', 'alert: Selecione um arquivo XML.']);
      assert.deepEqual(uploads, []);

      // A name in capitals is an XML file too.
      await readFile(page, xmlFile('NOTA-1234.XML', INVOICE_A));
      assert.equal(uploads.length, 1);
      assert.equal(uploads[0].path, '/fiscal/entrada/xml/preview');
      assert.equal(uploads[0].query, '');
      assert.match(uploads[0].contentType, /^multipart\/form-data; boundary=/);
      assert.match(uploads[0].authorization, /^Bearer ./);
      // The test's files carry a signature of the right shape that no key
      // made, so the preview says it could not be checked (the goods are
      // still received); a file truly signed reads without it (service tests).
      assert.deepEqual(await page.$$eval('#nfeResultado .notice', (ns) => ns.map((n) => n.innerHTML)), [
        '<b>NF-e lida com sucesso.</b> Confira antes de confirmar.',
        '<b>Atenção:</b> ' + UNCHECKED_SIGNATURE,
      ]);
      assert.deepEqual(await page.$$eval('#nfeResultado .mv-panel h3', (hs) => hs.map((h) => h.textContent)),
        ['Fornecedor / Nota', 'Produtos (4)']);
      assert.deepEqual(await page.$eval('#nfeResultado .mv-panel', (card) => Array.from(card.querySelectorAll('.field'), (f) =>
        [f.querySelector('.mv-nfe-rotulo').textContent, f.querySelector('.mv-nfe-valor').textContent])), [
        ['Fornecedor', 'Distribuidora Alimentos SP'], ['CNPJ', '44.555.666/0001-81'], ['Número / Série', '1234 / 1'],
        ['Valor', R('99,00')], ['Chave', KEY_A]]);
      assert.equal(await page.$eval('#nfeResultado .mv-nfe-chave', (f) => f.classList.contains('span2') &&
        getComputedStyle(f).wordBreak), 'break-all');
      assert.deepEqual(await page.$$eval('#nfeResultado table th', (ths) => ths.map((th) => th.textContent)),
        ['#', 'Código', 'EAN', 'Descrição', 'NCM', 'CFOP', 'Qtd.', 'Custo', 'Total', 'Situação']);
      assert.deepEqual(await tableRows(page, '#nfeResultado table'), [
        ['1', 'F-01', CAFE_EAN, 'Cafe torrado 500g', '19053100', '5102', '12', R('2,50'), R('30,00'), 'Já cadastrado'],
        ['2', 'F-02', ACUCAR_EAN, 'Acucar cristal 1kg', '19053100', '5102', '6', R('4,25'), R('25,50'), 'Já cadastrado'],
        ['3', 'F-NOVO-1', NEW_EAN, 'Biscoito Amanteigado Serrano 200g', '19053100', '5102', '10', R('3,10'), R('31,00'),
          'Novo produto'],
        ['4', 'F-NOVO-2', '', 'Farinha de Rosca Serrano 500g', '19053100', '5102', '2,5', R('5,00'), R('12,50'),
          'Novo produto'],
      ]);
      assert.deepEqual(await page.$$eval('#nfeResultado td:last-child b', (bs) => bs.length), 4);
      assert.deepEqual(await page.$$eval('#nfeResultado > .actionbar .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Confirmar entrada no estoque', 'btn primary'], ['Cancelar', 'btn']]);
      await saveScreenshot(page, 'invoice-import-preview');

      // Without protocol the service reads it and says so.
      await readFile(page, xmlFile('sem-protocolo.xml', INVOICE_B));
      assert.deepEqual(await page.$$eval('#nfeResultado .notice', (ns) => ns.map((n) => n.innerHTML)), [
        '<b>NF-e lida com sucesso.</b> Confira antes de confirmar.',
        '<b>Atenção:</b> ' + UNCHECKED_SIGNATURE,
        '<b>Atenção:</b> Esta NF-e não traz o protocolo de autorização (é o arquivo NFe, não o nfeProc); confira na SEFAZ ' +
          'se ela foi autorizada antes de pagar o fornecedor.',
      ]);
      assert.deepEqual((await tableRows(page, '#nfeResultado table')).map((r) => r[9]), ['Já cadastrado']);
      assert.equal(uploads.length, 2);

      // "Cancelar" opens the screen anew, empty.
      await button(page, 'Cancelar').click();
      await page.waitForFunction(() => document.getElementById('nfeResultado').innerHTML === '', null, { timeout: 15000 });
      assert.equal(await page.textContent('.titlebar h1'), TITLE);
      assert.equal(await page.$eval('#nfeArquivo', (i) => i.files.length), 0);
      assert.equal(dialogs.length, 2);
    } finally {
      await page.close();
    }
  });
});

describe('importing an invoice', () => {
  test('the file read is the one imported; refused without registering new products, then imported with its products, stock, costs and payables; the same invoice again', async () => {
    const demo = await demoCatalogue();
    const { page, dialogs, uploads } = await signedIn();
    try {
      await openImport(page);
      await readFile(page, xmlFile('nota-1234.xml', INVOICE_A));
      // Another file chosen but not read, and new products not to be registered.
      await page.setInputFiles('#nfeArquivo', xmlFile('nota-777.xml', INVOICE_C));
      await page.selectOption('#nfeProdutosNovos', '0');
      assert.deepEqual(await confirmImport(page, dialogs, 2), [
        'confirm: Confirmar esta NF-e? O sistema criará a compra, atualizará o estoque e, se selecionado, criará as contas a pagar.',
        'alert: 2 itens da nota não têm produto cadastrado: item 3 (Biscoito Amanteigado Serrano 200g), item 4 (Farinha de ' +
          'Rosca Serrano 500g). Cadastre-os ou importe com "Produtos novos: Cadastrar automaticamente"; nada foi importado.',
      ]);
      const refused = uploads.at(-1);
      assert.deepEqual([refused.path, refused.query], ['/fiscal/entrada/xml/importar',
        '?unidade_id=1&deposito_id=1&atualizar_custo=true&cadastrar_produtos=false&gerar_financeiro=true']);
      assert.match(refused.contentType, /^multipart\/form-data; boundary=/);
      assert.deepEqual(await asAdmin(sys.service, 'GET', '/fiscal/entradas'), []);
      // The screen stays with its preview; the file stays remembered.
      assert.equal(await page.textContent('#nfeResultado .mv-panel h3 >> nth=1'), 'Produtos (4)');

      await page.selectOption('#nfeProdutosNovos', '1');
      const shown = await confirmImport(page, dialogs, 2);
      const imported = uploads.at(-1);
      assert.equal(imported.query,
        '?unidade_id=1&deposito_id=1&atualizar_custo=true&cadastrar_produtos=true&gerar_financeiro=true');
      const entradas = await asAdmin(sys.service, 'GET', '/fiscal/entradas');
      assert.equal(entradas.length, 1);
      const compra = entradas[0].compra_id;
      assert.ok(Number.isInteger(compra) && compra > 0);
      assert.equal(shown[1], `alert: NF-e importada. Compra #${compra} criada; 2 conta(s) a pagar gerada(s).`);
      // The invoice that was read, not the one chosen afterwards.
      assert.equal(entradas[0].chave_acesso, KEY_A);

      // The history follows.
      await page.locator('.mv-nfe-historico table').waitFor();
      assert.equal(await page.textContent('.titlebar h1'), 'NF-e de Entrada');
      assert.deepEqual(await page.$$eval('#conteudo .toolbar .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Importar novo XML', 'btn primary']]);
      assert.deepEqual(await page.$$eval('.mv-nfe-historico th', (ths) => ths.map((th) => th.textContent)),
        ['ID', 'Data', 'Fornecedor', 'CNPJ', 'Número', 'Série', 'Valor', 'Status', 'Chave']);
      assert.deepEqual(await tableRows(page, '.mv-nfe-historico'), [[String(entradas[0].id), '10/03/2025',
        'Distribuidora Alimentos SP', '44.555.666/0001-81', '1234', '1', R('99,00'), 'IMPORTADA', KEY_A]]);
      await saveScreenshot(page, 'invoice-import-history');

      // Stock and costs of the demo products; the new products registered.
      const after = await productsByBarcode();
      assert.deepEqual([CAFE_EAN, ACUCAR_EAN].map((e) => [after[e].custo, after[e].estoque_nuvem - demo[e].estoque_nuvem]),
        [[2.5, 12], [4.25, 6]]);
      assert.deepEqual([after[NEW_EAN].nome, after[NEW_EAN].custo, after[NEW_EAN].estoque_nuvem],
        ['Biscoito Amanteigado Serrano 200g', 3.1, 10]);
      const all = await asAdmin(sys.service, 'GET', '/produtos?unidade_id=1');
      const rosca = all.filter((p) => p.nome === 'Farinha de Rosca Serrano 500g');
      assert.deepEqual(rosca.map((p) => [p.codigo_barras, p.custo, p.estoque_nuvem]), [['', 5, 2.5]]);

      // Its payables: one per instalment.
      const contas = (await asAdmin(sys.service, 'GET', '/financeiro-v28/contas?unidade_id=1&tipo=DESPESA'))
        .filter((c) => c.origem === 'COMPRA' && c.descricao.startsWith(`Compra #${compra} `))
        .map((c) => [c.descricao, c.numero_documento, c.parcela, c.vencimento, c.valor, c.status, c.fornecedor_nome])
        .sort();
      assert.deepEqual(contas, [
        [`Compra #${compra} (1/2)`, '001', '1/2', '2025-04-09', 49.5, 'ABERTO', 'Distribuidora Alimentos SP'],
        [`Compra #${compra} (2/2)`, '002', '2/2', '2025-05-09', 49.5, 'ABERTO', 'Distribuidora Alimentos SP'],
      ]);

      // The same invoice again: the service's refusal, nothing more.
      await button(page, 'Importar novo XML').click();
      await page.locator('#nfeArquivo').waitFor();
      await readFile(page, xmlFile('nota-1234.xml', INVOICE_A));
      assert.deepEqual((await confirmImport(page, dialogs, 2))[1],
        `alert: Esta NF-e já foi importada na compra #${compra}.`);
      assert.equal((await asAdmin(sys.service, 'GET', '/fiscal/entradas')).length, 1);
    } finally {
      await page.close();
    }
  });

  test('a chosen deposit and no payables; a file the service cannot read leaves the one read before', async () => {
    const { page, dialogs, uploads } = await signedIn();
    try {
      await openImport(page);
      const before = await productsByBarcode();
      await readFile(page, xmlFile('nota-777.xml', INVOICE_C));
      await page.setInputFiles('#nfeArquivo', xmlFile('quebrada.xml', '<nfeProc><NFe><infNFe>'));
      await button(page, 'Ler e conferir XML').click();
      await until(() => dialogs.length === 1);
      assert.deepEqual(dialogs, ['alert: O arquivo não é um XML válido (linha 1: Premature end of data in tag infNFe line 1).']);
      assert.equal(await page.textContent('#nfeResultado .mv-nfe-valor'), 'Laticinios Serra Verde');

      await page.selectOption('#nfeDeposito', '2');
      await page.selectOption('#nfeFinanceiro', '0');
      const shown = await confirmImport(page, dialogs, 2);
      assert.equal(uploads.at(-1).query,
        '?unidade_id=1&deposito_id=2&atualizar_custo=true&cadastrar_produtos=true&gerar_financeiro=false');
      const entrada = (await asAdmin(sys.service, 'GET', '/fiscal/entradas')).find((n) => n.chave_acesso === KEY_C);
      assert.equal(shown[1], `alert: NF-e importada. Compra #${entrada.compra_id} criada; 0 conta(s) a pagar gerada(s).`);
      const after = await productsByBarcode();
      assert.deepEqual([after[ARROZ_EAN].custo, after[ARROZ_EAN].estoque_nuvem - before[ARROZ_EAN].estoque_nuvem], [7.75, 4]);
      const contas = (await asAdmin(sys.service, 'GET', '/financeiro-v28/contas?unidade_id=1&tipo=DESPESA'))
        .filter((c) => c.origem === 'COMPRA' && /^Compra #(\d+)/.exec(c.descricao)?.[1] === String(entrada.compra_id));
      assert.deepEqual(contas, []);
      await page.locator('.mv-nfe-historico table').waitFor();
      assert.deepEqual((await tableRows(page, '.mv-nfe-historico')).map((r) => [r[2], r[4], r[5], r[6], r[8]]), [
        ['Laticinios Serra Verde', '777', '2', R('31,00'), KEY_C],
        ['Distribuidora Alimentos SP', '1234', '1', R('99,00'), KEY_A],
      ]);
    } finally {
      await page.close();
    }
  });
});

describe('the deposit and the order of steps', () => {
  test('confirming before reading, and a unit without deposits, send no import', async () => {
    const { page, dialogs, uploads } = await signedIn();
    try {
      await page.evaluate(() => nfeEntradaConfirmar());
      await until(() => dialogs.length === 1);
      // A unit without deposits (the administrator reaches any unit).
      await page.evaluate(() => { unidadeId = 99; });
      await openImport(page);
      assert.deepEqual(await options(page, 'nfeDeposito'), [['', 'Geral / padrão da unidade']]);
      await readFile(page, xmlFile('sem-protocolo.xml', INVOICE_B));
      assert.deepEqual(await confirmImport(page, dialogs, 2), [
        'confirm: Confirmar esta NF-e? O sistema criará a compra, atualizará o estoque e, se selecionado, criará as contas a pagar.',
        'alert: Nenhum estoque/depósito ativo nesta unidade.',
      ]);
      assert.equal(dialogs[0], 'alert: Leia o XML primeiro.');
      assert.deepEqual(uploads.map((u) => u.path), ['/fiscal/entrada/xml/preview']);
    } finally {
      await page.close();
    }
  });

  test('a deposit list the service refuses on opening leaves only the unit\'s default, with the reason', async () => {
    const user = await createUser(sys.service, { perfil: 'ESTOQUISTA', allowed: [] });
    const { page, dialogs } = await signedIn(user.usuario, user.senha);
    try {
      // A user of unit 1 alone, with unit 2 selected; no title given.
      await page.evaluate(() => { unidadeId = 2; return nfeEntradaTela(); });
      await page.locator('#nfeArquivo').waitFor();
      assert.equal(await page.textContent('.titlebar h1'), 'NF-e de Entrada');
      assert.deepEqual(await page.$$eval('#conteudo > .notice', (ns) => ns.map((n) => n.textContent)),
        ['Não foi possível listar os estoques da unidade: Sem acesso aos dados desta unidade.']);
      assert.deepEqual(await options(page, 'nfeDeposito'), [['', 'Geral / padrão da unidade']]);
      assert.deepEqual(dialogs, []);
    } finally {
      await page.close();
    }
  });
});
