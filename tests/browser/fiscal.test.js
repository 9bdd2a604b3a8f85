// The fiscal screens in the browser, against the real agent and service and a
// stand-in authoriser of the tests' own on 127.0.0.1 (the service's authoriser
// address points at it): the holder's name and fiscal dates; the settings
// section (texts, defaults, series 0, production blocked until a homologation
// authorisation), the certificate card's refusals that send nothing (no file,
// no password, 2 MB and one byte more) and a certificate installed, tested and
// removed; the homologation test emission; an order's invoice emitted through
// the password dialog, listed, its DANFE opened and its XML saved; the
// emission's refusals (a blocked preflight, a cancelled or empty password
// dialog), a rejected invoice whose DANFE stays disabled, and an authorised
// one cancelled from the list.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, describe, test } from 'node:test';
import { startAuthoriser } from './lib/authoriser.js';
import { saveScreenshot } from './lib/browser.js';
import { makeA1, makeCa } from './lib/certificates.js';
import { asAdmin, freshPage, openTill, recordDialogs, recordWrites, signIn, until, waitTitle } from './lib/client.js';
import { SHOWN_TIME, shopDay, shownDay } from './lib/finance.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD, runInDatabase } from './lib/system.js';

// The authority that issues the shop's certificate, which the stand-in
// authoriser trusts for its clients, as the real ones trust ICP-Brasil's.
const ca = makeCa();
let authoriser = null;
const sys = systemWithBrowser({
  serviceEnv: async () => {
    authoriser = await startAuthoriser({ clientCa: ca.pem });
    return authoriser.serviceEnv;
  },
});
after(() => authoriser?.stop());

const LIST_TITLE = 'Notas Fiscais de Saída';

// A signed-in administrator's page that records its dialogs (answered from
// `answers`, yes when none is queued) and the writes it sends under /fiscal/.
async function signedIn() {
  const page = await freshPage(sys.browser);
  const { dialogs, answers } = recordDialogs(page);
  const sent = recordWrites(page, (method, p) => method !== 'GET' && p.startsWith('/fiscal/'), { withMethod: true });
  await signIn(page, 'admin', ADMIN_PASSWORD);
  return { page, dialogs, answers, sent };
}

// The fiscal settings, opened as the administrator opens them until the
// settings centre comes: from the outgoing invoices list's toolbar.
async function openSettings(page) {
  await page.evaluate((t) => abrir('nfeout', t), LIST_TITLE);
  await waitTitle(page, LIST_TITLE);
  await page.locator('#conteudo .toolbar').getByRole('button', { name: 'Configuração fiscal', exact: true }).click();
  await page.locator('#fiscalSecao #fiscal_habilitado').waitFor();
  await page.locator('#fiscalHomologacao > *').first().waitFor();
}

// Marks the section on screen, so that waitRedrawn sees the one drawn anew
// after an action (the old one stays until the new configuration is read).
async function markSection(page) {
  await page.$eval('.mv-fiscal-card', (card) => { card.dataset.antigo = '1'; });
}

async function waitRedrawn(page) {
  await page.locator('.mv-fiscal-card:not([data-antigo])').waitFor();
  await page.locator('#fiscalHomologacao > *').first().waitFor();
}

function button(page, name) {
  return page.locator('#conteudo').getByRole('button', { name, exact: true });
}

async function waitDialogs(dialogs, count) {
  await until(async () => dialogs.length >= count, 15000);
  return dialogs.splice(0);
}

describe('the holder of a certificate and a fiscal date', () => {
  test('take the subject\'s first common name and the date\'s own day, as tables', async () => {
    const page = await freshPage(sys.browser);
    try {
      const holders = [
        // The first attribute is the common name.
        ['CN=BOM PRECO LTDA:12345678000195,OU=Certificado PJ A1,O=ICP-Brasil,C=BR', 'BOM PRECO LTDA:12345678000195'],
        // The common name directly after a comma; the name in any case.
        ['C=BR,O=ICP-Brasil,CN=Fulano de Tal', 'Fulano de Tal'],
        ['O=Loja,cn=minúsculo,OU=x', 'minúsculo'],
        // The first of two; "CN=" inside another attribute's value or at the
        // end of another name does not count.
        ['CN=Primeiro,CN=Segundo', 'Primeiro'],
        ['O=CN=falso,XCN=Nao,CN=Verdadeiro', 'Verdadeiro'],
        // After a comma and a space it does not follow the comma directly:
        // no holder, so the whole subject.
        ['C=BR, O=ICP-Brasil, CN=Fulano', 'C=BR, O=ICP-Brasil, CN=Fulano'],
        ['O=Sem nome comum,C=BR', 'O=Sem nome comum,C=BR'],
        ['', '-'],
        [null, '-'],
        [undefined, '-'],
      ];
      assert.deepEqual(await page.evaluate((cases) => cases.map(([s]) => [s, certTitular(s)]), holders), holders);
      const dates = [
        ['2026-03-31T23:59:59', '31/03/2026'],
        // The day as written, never moved to another zone.
        ['2026-03-31T23:59:59Z', '31/03/2026'],
        ['2026-03-31T23:59:59-03:00', '31/03/2026'],
        ['2026-03-31', '31/03/2026'],
        ['2026-3-1', '1/3/2026'],
        ['31/03/2026', '31/03/2026'],
        ['sem data', 'sem data'],
        ['', '-'],
        [null, '-'],
      ];
      assert.deepEqual(await page.evaluate((cases) => cases.map(([d]) => [d, formatDataFiscal(d)]), dates), dates);
    } finally {
      await page.close();
    }
  });
});

// The company as an emitter: the demo company's CNPJ made valid (12.345.678/0001
// weighed 5 4 3 2 9 8 7 6 5 4 3 2 sums 222, remainder 2, digit 9; with the 9
// weighed 6 5 4 3 2 9 8 7 6 5 4 3 2 it sums 237, remainder 6, digit 5). No
// request edits the company record yet.
const CNPJ = '12345678000195';
const HOLDER = `BOM PRECO COMERCIO DE ALIMENTOS LTDA:${CNPJ}`;
const A1_PASSWORD = 'senha-do-a1';

// The emitter's fields typed into the section, in the form's order, and the
// body they are saved as (every key of the form, numbers as numbers).
const EMITTER_TYPED = [
  ['#fiscal_serie', '1'], ['#fiscal_proximo_numero', '1'], ['#fiscal_inscricao_estadual', '110042490114'],
  ['#fiscal_uf', 'SP'], ['#fiscal_codigo_municipio', '3550308'], ['#fiscal_municipio', 'São Paulo'],
  ['#fiscal_logradouro', 'Rua das Flores'], ['#fiscal_numero', '120'], ['#fiscal_complemento', ' fundos '],
  ['#fiscal_bairro', 'Centro'], ['#fiscal_cep', '01010-000'],
];
const EMITTER_BODY = {
  habilitado: true, ambiente: 'HOMOLOGACAO', modelo: 55, serie: 1, proximo_numero: 1,
  inscricao_estadual: '110042490114', crt: 1, uf: 'SP', codigo_municipio: '3550308', municipio: 'São Paulo',
  logradouro: 'Rua das Flores', numero: '120', complemento: ' fundos ', bairro: 'Centro', cep: '01010-000',
  cfop_interno: '5102', cfop_interestadual: '6102', natureza_operacao: 'VENDA DE MERCADORIA',
};

let madeCount = 0;

// A client the invoice can be addressed to (a valid CPF: 529.982.247-25),
// in São Paulo like the emitter; without a document when asked.
async function newClient(nome, { documento = '529.982.247-25' } = {}) {
  return asAdmin(sys.service, 'POST', '/clientes-v28', {
    nome, tipo_pessoa: 'FISICA', documento, cep: '01310-100', logradouro: 'Avenida Paulista', numero: '1000',
    bairro: 'Bela Vista', cidade: 'São Paulo', uf: 'SP', codigo_municipio: '3550308',
  });
}

// A product with the fiscal data of the Simples Nacional (origin 0, CSOSN
// 102, NCM of roasted coffee), or without its NCM when asked, in stock.
async function newProduct(nome, preco, { ncm = '09012100' } = {}) {
  return asAdmin(sys.service, 'POST', '/produtos-v28', {
    unidade_id: 1, codigo: `FIS-${process.pid}-${++madeCount}`, nome, unidade: 'UN', custo: 1, preco,
    estoque_inicial: 100, ncm, origem_fiscal: '0', csosn: '102',
  });
}

// A sales order written and finalised on account through the service.
async function finalisedOrder(clienteId, itens) {
  const order = await asAdmin(sys.service, 'POST', '/pedidos-venda', {
    unidade_id: 1, cliente_id: clienteId, vendedor_id: null, forma_pagamento: 'PRAZO', parcelas: 1, desconto: 0,
    observacao: '', observacao_interna: '', itens: itens.map(([p, quantidade]) => ({
      produto_id: p.id, quantidade, preco: p.preco, desconto: 0 })),
  });
  await asAdmin(sys.service, 'POST', `/pedidos-venda/${order.id}/finalizar`,
    { deposito_id: 1, caixa_terminal_id: null, valor_recebido: 0 });
  return order.id;
}

// The texts of the section's labels and the choices of its selects, as drawn.
async function formShown(page) {
  return page.$$eval('#fiscalSecao .mv-fiscal-card > .formgrid > .field', (fields) => fields.map((f) => {
    const control = f.querySelector('input, select');
    const shown = [f.querySelector('label').textContent, control.value];
    if (control.tagName === 'SELECT') {
      shown.push(Array.from(control.options).map((o) => `${o.value}=${o.textContent}${o.disabled ? ' (disabled)' : ''}`));
    }
    return shown;
  }));
}

const R = (text) => `R$\u00a0${text}`;

// The communication test's line: the authoriser reached, the environment, the
// status service's answer and the mean time it took.
const COMMUNICATION_LINE =
  /^Autorizador: \S.* · Ambiente: HOMOLOGACAO · Status: 107 - Serviço em Operação · Tempo médio: \d+(\.\d+)?s$/;

describe('the fiscal settings', () => {
  test('open from the invoices list with their texts and defaults; series 0 shows and saves as 0', async () => {
    const { page, dialogs, sent } = await signedIn();
    try {
      await openSettings(page);
      assert.equal(await page.textContent('#conteudo .titlebar h1'), 'Fiscal / NF-e');
      assert.equal(await page.textContent('#fiscalSecao > .mv-fiscal-nota'), 'Configure a continuidade da numeração ' +
        'fiscal da empresa. A emissão só será liberada após certificado e validação em homologação.');
      assert.equal(await page.textContent('#fiscalSecao .mv-fiscal-card > h3'), 'Emissão de NF-e');
      const CRT = ['1=1 - Simples Nacional', '2=2 - Simples Nacional excesso sublimite', '3=3 - Regime Normal', '4=4 - MEI'];
      assert.deepEqual(await formShown(page), [
        ['Habilitar módulo fiscal', 'false', ['false=Não', 'true=Sim']],
        ['Ambiente', 'HOMOLOGACAO', ['HOMOLOGACAO=Homologação (testes)',
          'PRODUCAO=Produção (bloqueada até homologação) (disabled)']],
        ['Modelo', '55', ['55=55 - NF-e', '65=65 - NFC-e']],
        ['Série', '1'], ['Próximo número', '1'], ['Inscrição Estadual', ''], ['CRT', '1', CRT], ['UF', 'PA'],
        ['Código IBGE do município', ''], ['Município', ''], ['Logradouro do emitente', ''], ['Número', ''],
        ['Complemento', ''], ['Bairro', ''], ['CEP', ''], ['CFOP dentro do estado', '5102'],
        ['CFOP interestadual', '6102'], ['Natureza da operação', 'VENDA DE MERCADORIA'],
      ]);
      assert.deepEqual(await page.$$eval('#fiscal_uf, #fiscal_cep', (els) => els.map((e) => e.maxLength)), [2, 9]);
      // The certificate card before any certificate.
      assert.equal(await page.textContent('.mv-fiscal-cert h3'), 'Certificado digital A1');
      assert.equal(await page.textContent('.mv-fiscal-cert .mv-fiscal-nota'), 'Envie o arquivo .pfx ou .p12. A senha é ' +
        'usada somente para validar/importar o certificado e não é gravada no banco.');
      assert.deepEqual(await page.$$eval('.mv-fiscal-cert label', (ls) => ls.map((l) => l.textContent)),
        ['Arquivo A1 (.pfx/.p12)', 'Senha do certificado']);
      assert.equal(await page.getAttribute('#fiscalCertArquivo', 'accept'), '.pfx,.p12,application/x-pkcs12');
      assert.deepEqual([await page.getAttribute('#fiscalCertSenha', 'type'),
        await page.getAttribute('#fiscalCertSenha', 'autocomplete')], ['password', 'new-password']);
      assert.equal(await page.textContent('#fiscalCertStatus'), 'Status: Ainda não configurado');
      assert.deepEqual(await page.$$eval('.mv-fiscal-cert .actionbar .btn', (bs) => bs.map((b) => b.textContent)),
        ['Instalar / substituir A1']);
      assert.deepEqual(await page.$$eval('#fiscalSecao .mv-fiscal-card > .actionbar .btn',
        (bs) => bs.map((b) => [b.textContent, b.className])),
      [['Salvar configuração fiscal', 'btn primary'], ['Ver notas fiscais', 'btn']]);
      assert.equal(await page.textContent('#fiscalHomologacao'),
        'Teste de homologação: Não há pedido finalizado sem NF-e para o teste.');

      // Production cannot be chosen before a homologation authorisation: the
      // keys pass over it.
      await page.focus('#fiscal_ambiente');
      for (const key of ['ArrowDown', 'End', 'PageDown']) await page.keyboard.press(key);
      assert.equal(await page.inputValue('#fiscal_ambiente'), 'HOMOLOGACAO');

      // Series 0 is sent as the number 0 and shows as 0 once drawn again.
      await page.fill('#fiscal_serie', '0');
      await markSection(page);
      await button(page, 'Salvar configuração fiscal').click();
      assert.deepEqual(await waitDialogs(dialogs, 1), ['Configuração fiscal salva.']);
      assert.deepEqual(sent.splice(0), [{ method: 'PUT', path: '/fiscal/config', body: {
        habilitado: false, ambiente: 'HOMOLOGACAO', modelo: 55, serie: 0, proximo_numero: 1, inscricao_estadual: '',
        crt: 1, uf: 'PA', codigo_municipio: '', municipio: '', logradouro: '', numero: '', complemento: '', bairro: '',
        cep: '', cfop_interno: '5102', cfop_interestadual: '6102', natureza_operacao: 'VENDA DE MERCADORIA' } }]);
      await waitRedrawn(page);
      assert.equal(await page.inputValue('#fiscal_serie'), '0');
      assert.equal((await asAdmin(sys.service, 'GET', '/fiscal/config')).serie, 0);
      // Saved unchanged, it is still 0.
      await markSection(page);
      await button(page, 'Salvar configuração fiscal').click();
      assert.deepEqual(await waitDialogs(dialogs, 1), ['Configuração fiscal salva.']);
      assert.equal(sent.splice(0)[0].body.serie, 0);
      await waitRedrawn(page);

      // A refusal of the service in an alert; the form keeps what was typed.
      await page.fill('#fiscal_serie', '1000');
      await button(page, 'Salvar configuração fiscal').click();
      const [refusal] = await waitDialogs(dialogs, 1);
      assert.match(refusal, /^A série deve estar entre 0 e 999/);
      assert.equal(await page.inputValue('#fiscal_serie'), '1000');
      assert.equal(sent.splice(0).length, 1);

      // "Ver notas fiscais" opens the list.
      await button(page, 'Ver notas fiscais').click();
      await waitTitle(page, LIST_TITLE);
      await saveScreenshot(page, 'fiscal-list-empty');
      assert.equal(await page.textContent('#fiscalNotasTabela tbody'), 'Nenhuma nota fiscal encontrada.');
      assert.deepEqual([await page.textContent('#fiscalNotasTotal'), await page.textContent('#fiscalNotasAutorizadas')],
        ['0', '0']);
    } finally {
      await page.close();
    }
  });

  test('the certificate card refuses what it cannot send, and sends a file of exactly 2 MB', async () => {
    const { page, dialogs, sent } = await signedIn();
    try {
      await openSettings(page);
      const install = () => button(page, 'Instalar / substituir A1').click();
      const refusals = [];
      await install();
      refusals.push(...await waitDialogs(dialogs, 1));
      await page.setInputFiles('#fiscalCertArquivo', { name: 'a1.pfx', mimeType: 'application/x-pkcs12',
        buffer: Buffer.alloc(10, 1) });
      await install();
      refusals.push(...await waitDialogs(dialogs, 1));
      await page.fill('#fiscalCertSenha', 'qualquer');
      await page.setInputFiles('#fiscalCertArquivo', { name: 'grande.pfx', mimeType: 'application/x-pkcs12',
        buffer: Buffer.alloc(2097153, 7) });
      await install();
      refusals.push(...await waitDialogs(dialogs, 1));
      assert.deepEqual(refusals, ['Selecione o arquivo .pfx ou .p12.', 'Informe a senha do certificado.',
        'O certificado excede 2 MB.']);
      assert.deepEqual(sent, []);

      // Exactly 2,097,152 bytes go to the service whole, which finds no
      // PKCS#12 in them; the fields keep what they hold.
      const exact = Buffer.alloc(2097152, 7);
      await page.setInputFiles('#fiscalCertArquivo', { name: 'limite.p12', mimeType: 'application/x-pkcs12', buffer: exact });
      await install();
      assert.deepEqual(await waitDialogs(dialogs, 1),
        ['O arquivo enviado não é um certificado A1 (PKCS#12, .pfx ou .p12).']);
      assert.equal(sent.length, 1);
      assert.deepEqual([sent[0].method, sent[0].path, sent[0].body.nome_arquivo, sent[0].body.senha],
        ['POST', '/fiscal/certificado-a1', 'limite.p12', 'qualquer']);
      assert.ok(sent[0].body.arquivo_base64 === exact.toString('base64'), 'the file sent whole in Base64');
      assert.equal(await page.inputValue('#fiscalCertSenha'), 'qualquer');
      assert.equal(await page.$eval('#fiscalCertArquivo', (i) => i.files[0]?.name), 'limite.p12');
      assert.equal(await page.isEnabled('#fiscalCertInstalar'), true);
    } finally {
      await page.close();
    }
  });
});

// The access key of an invoice of this emitter in homologation, worked out
// by hand up to the random code: state 35 (SP), the year and month, the CNPJ,
// model 55, the series in three digits, the number in nine, emission type 1,
// then the 8-digit random code and the check digit.
function keyPattern(serie, numero) {
  return new RegExp(`^35\\d{4}${CNPJ}55${String(serie).padStart(3, '0')}${String(numero).padStart(9, '0')}1\\d{9}$`);
}

// The invoices as the service lists them, newest first.
function notes() {
  return asAdmin(sys.service, 'GET', '/fiscal/notas');
}

async function listRows(page) {
  return page.$$eval('#fiscalNotasTabela tbody tr', (trs) => trs.map((tr) => {
    const cells = Array.from(tr.cells);
    return {
      cells: cells.slice(0, 7).map((c) => c.textContent),
      status: cells[4]?.querySelector('b')?.textContent,
      danfe: cells[7]?.querySelectorAll('button')[0]?.disabled,
      xml: cells[7]?.querySelectorAll('button')[1]?.disabled,
    };
  }));
}

// The emission's password dialog: its text, field and buttons.
async function passwordDialog(page) {
  const dialog = page.locator('#mv-modal-v28');
  await dialog.locator('#fiscalSenhaEmissao').waitFor();
  return {
    text: await dialog.locator('.mv-fiscal-senha-texto').textContent(),
    type: await dialog.locator('#fiscalSenhaEmissao').getAttribute('type'),
    autocomplete: await dialog.locator('#fiscalSenhaEmissao').getAttribute('autocomplete'),
    buttons: await dialog.locator('.modalfoot .btn').allTextContents(),
  };
}

// What the emission tests share: the certificate, a client and two products
// with their fiscal data, made once.
let madeOnce = null;
function fiscalData() {
  madeOnce ??= (async () => {
    runInDatabase(sys.service, 'UPDATE empresa SET documento = ? WHERE id = 1', ['12.345.678/0001-95']);
    return {
      a1: makeA1(ca, { subject: `/C=BR/O=ICP-Brasil/OU=Certificado PJ A1/CN=${HOLDER}`, password: A1_PASSWORD,
        until: '20301231235959Z', serial: '0A1B2C3D4E5F' }),
      client: await newClient('Marina Costa'),
      coffee: await newProduct('Café especial 250 g', 18.9),
      tea: await newProduct('Chá mate 100 g', 7.5),
    };
  })();
  return madeOnce;
}

// The colours a notice is drawn with: [border, background, text].
function colours(page, selector) {
  return page.$eval(selector, (el) => {
    const s = getComputedStyle(el);
    return [s.borderTopColor, s.backgroundColor, s.color];
  });
}

describe('an emitter from its certificate to its invoices', () => {
  test('a certificate installed and its communication tested; the homologation test authorised releases production', async () => {
    const { a1, client, coffee } = await fiscalData();
    // 2 × 18,90 = 37,80.
    const orderId = await finalisedOrder(client.id, [[coffee, 2]]);
    const { page, dialogs, answers, sent } = await signedIn();
    try {
      await openSettings(page);
      await page.selectOption('#fiscal_habilitado', 'true');
      for (const [selector, text] of EMITTER_TYPED) await page.fill(selector, text);
      await markSection(page);
      await button(page, 'Salvar configuração fiscal').click();
      assert.deepEqual(await waitDialogs(dialogs, 1), ['Configuração fiscal salva.']);
      assert.deepEqual(sent.splice(0), [{ method: 'PUT', path: '/fiscal/config', body: EMITTER_BODY }]);
      await waitRedrawn(page);

      // A wrong password: the service's refusal, the fields kept.
      await page.setInputFiles('#fiscalCertArquivo', { name: a1.name, mimeType: 'application/x-pkcs12', buffer: a1.bytes });
      await page.fill('#fiscalCertSenha', 'senha-errada');
      await button(page, 'Instalar / substituir A1').click();
      assert.deepEqual(await waitDialogs(dialogs, 1), ['Senha do certificado incorreta.']);
      assert.equal(await page.inputValue('#fiscalCertSenha'), 'senha-errada');
      assert.equal(sent.splice(0).length, 1);

      await page.fill('#fiscalCertSenha', A1_PASSWORD);
      await markSection(page);
      await button(page, 'Instalar / substituir A1').click();
      assert.deepEqual(await waitDialogs(dialogs, 1), ['Certificado A1 validado e instalado com segurança.']);
      assert.deepEqual(sent.splice(0), [{ method: 'POST', path: '/fiscal/certificado-a1', body: {
        arquivo_base64: a1.bytes.toString('base64'), senha: A1_PASSWORD, nome_arquivo: 'empresa.pfx' } }]);
      await waitRedrawn(page);
      assert.deepEqual(await page.$$eval('#fiscalCertStatus > div', (ds) => ds.map((d) => d.textContent)), [
        '✓ Certificado A1 configurado', `Titular: ${HOLDER}`, 'Validade: 31/12/2030', 'Serial: 0A1B2C3D4E5F',
        'Ambiente atual: Homologação']);
      assert.deepEqual((await colours(page, '#fiscalCertStatus')).slice(0, 2), ['rgb(187, 247, 208)', 'rgb(240, 253, 244)']);
      assert.deepEqual(await page.$eval('.mv-fiscal-ok-titulo', (t) => [getComputedStyle(t).color,
        getComputedStyle(t).fontWeight]), ['rgb(21, 128, 61)', '700']);
      assert.deepEqual(await page.$$eval('.mv-fiscal-cert .actionbar .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Instalar / substituir A1', 'btn'], ['Testar comunicação SEFAZ', 'btn'], ['Remover A1', 'btn danger']]);
      assert.equal(await page.inputValue('#fiscalCertSenha'), '');
      await saveScreenshot(page, 'fiscal-settings-certificate');

      // The communication test: without a password nothing is sent; a wrong
      // one fails in red and stays; the right one succeeds in green and goes.
      await button(page, 'Testar comunicação SEFAZ').click();
      assert.deepEqual(await waitDialogs(dialogs, 1),
        ['Informe a senha do certificado no campo acima para testar a comunicação com a SEFAZ.']);
      assert.deepEqual(sent, []);
      await page.fill('#fiscalCertSenha', 'senha-errada');
      await button(page, 'Testar comunicação SEFAZ').click();
      await page.locator('#fiscalComunicacao .mv-fiscal-falha').waitFor();
      assert.equal(await page.innerText('#fiscalComunicacao .mv-fiscal-falha'),
        'Falha no teste de comunicação.\nSenha do certificado incorreta.');
      assert.deepEqual(await colours(page, '#fiscalComunicacao .mv-fiscal-falha'),
        ['rgb(254, 202, 202)', 'rgb(254, 242, 242)', 'rgb(153, 27, 27)']);
      assert.equal(await page.inputValue('#fiscalCertSenha'), 'senha-errada');
      await page.fill('#fiscalCertSenha', A1_PASSWORD);
      await button(page, 'Testar comunicação SEFAZ').click();
      await page.locator('#fiscalComunicacao .mv-fiscal-sucesso').waitFor();
      const [okLine, detailLine] = (await page.innerText('#fiscalComunicacao .mv-fiscal-sucesso')).split('\n');
      assert.equal(okLine, '✓ Comunicação com a SEFAZ realizada com sucesso.');
      assert.match(detailLine, COMMUNICATION_LINE);
      assert.deepEqual(await colours(page, '#fiscalComunicacao .mv-fiscal-sucesso'),
        ['rgb(187, 247, 208)', 'rgb(240, 253, 244)', 'rgb(22, 101, 52)']);
      assert.equal(await page.inputValue('#fiscalCertSenha'), '');
      assert.deepEqual(sent.splice(0).map((w) => [w.method, w.path, w.body]), [
        ['POST', '/fiscal/testar-comunicacao', { senha: 'senha-errada' }],
        ['POST', '/fiscal/testar-comunicacao', { senha: A1_PASSWORD }]]);

      // The homologation test box proposes the order.
      await page.locator('#fiscalHomologacao .mv-fiscal-teste').waitFor();
      assert.equal(await page.textContent('#fiscalHomologacao h4'), 'Teste de homologação pronto');
      assert.deepEqual(await page.$$eval('#fiscalHomologacao p', (ps) => ps.map((p) => p.textContent)), [
        `Pedido-base #${orderId} · NF-e 1 série 1 · ${R('37,80')}.`,
        'A pré-validação e o XML foram gerados sem consumir a numeração. Para transmitir, digite a senha do A1 no ' +
        'campo acima e clique no botão.']);
      const transmit = () => button(page, 'Transmitir NF-e de teste').click();
      await transmit();
      assert.deepEqual(await waitDialogs(dialogs, 1),
        ['Digite a senha do certificado A1 no campo acima. Ela não será armazenada.']);
      // Declined: nothing sent, the password still typed.
      await page.fill('#fiscalCertSenha', A1_PASSWORD);
      answers.push(false);
      await transmit();
      assert.deepEqual(await waitDialogs(dialogs, 1),
        ['Transmitir a NF-e 1 série 1 para HOMOLOGAÇÃO? Esta nota de teste não tem validade fiscal.']);
      assert.equal(await page.inputValue('#fiscalCertSenha'), A1_PASSWORD);
      assert.deepEqual(sent, []);
      await markSection(page);
      await transmit();
      const [confirmation, authorised] = await waitDialogs(dialogs, 2);
      assert.equal(confirmation,
        'Transmitir a NF-e 1 série 1 para HOMOLOGAÇÃO? Esta nota de teste não tem validade fiscal.');
      const [note] = await notes();
      assert.deepEqual([note.numero, note.serie, note.pedido_id, note.status, note.ambiente],
        [1, 1, orderId, 'AUTORIZADA', 'HOMOLOGACAO']);
      assert.match(note.chave_acesso, keyPattern(1, 1));
      assert.match(note.protocolo, /^\d{15}$/);
      assert.equal(authorised,
        `NF-e 1 AUTORIZADA em homologação.\nProtocolo: ${note.protocolo}\nChave: ${note.chave_acesso}`);
      assert.deepEqual(sent.splice(0), [{ method: 'POST', path: `/fiscal/pedidos/${orderId}/emitir`,
        body: { senha: A1_PASSWORD } }]);

      // Drawn again: production may now be chosen.
      await waitRedrawn(page);
      assert.deepEqual((await formShown(page))[1], ['Ambiente', 'HOMOLOGACAO', ['HOMOLOGACAO=Homologação (testes)',
        'PRODUCAO=Produção (liberada após homologação)']]);
      assert.equal(await page.inputValue('#fiscalCertSenha'), '');
      assert.equal(await page.textContent('#fiscalHomologacao'),
        'Teste de homologação: Não há pedido finalizado sem NF-e para o teste.');
    } finally {
      await page.close();
    }
  });

  test('an order\'s invoice emitted from the sales centre is listed, its DANFE opened and its XML saved', async () => {
    const { client, coffee, tea } = await fiscalData();
    // 1 × 18,90 + 3 × 7,50 = 41,40.
    const orderId = await finalisedOrder(client.id, [[coffee, 1], [tea, 3]]);
    const { page, dialogs, sent } = await signedIn();
    const downloads = [];
    page.on('request', (r) => {
      if (/^\/fiscal\/notas\/\d+\/(danfe\.pdf|xml)$/.test(new URL(r.url()).pathname)) {
        downloads.push([new URL(r.url()).pathname, r.headers().authorization]);
      }
    });
    try {
      await page.evaluate(() => abrir('pedidos', 'Pedidos de Venda'));
      await page.locator('#pvCentralTabela[data-inteira]').waitFor();
      await page.locator('#pvCentralTabela tbody tr')
        .filter({ has: page.locator('td:nth-child(2)', { hasText: /^PEDIDO$/ }) })
        .filter({ has: page.locator('td:nth-child(3)', { hasText: new RegExp(`^${orderId}$`) }) }).click();
      await page.locator('#conteudo .toolbar').getByRole('button', { name: 'Emitir NF-e', exact: true }).click();
      assert.deepEqual(await passwordDialog(page), {
        text: 'Informe a senha do certificado A1 para assinar e transmitir esta NF-e em HOMOLOGAÇÃO. A senha não será ' +
          'armazenada.',
        type: 'password', autocomplete: 'new-password', buttons: ['Cancelar', 'Confirmar'] });
      assert.deepEqual(dialogs, []);
      await saveScreenshot(page, 'fiscal-password-dialog');
      await page.fill('#fiscalSenhaEmissao', A1_PASSWORD);
      await page.locator('#mv-modal-v28').getByRole('button', { name: 'Confirmar', exact: true }).click();
      const [confirmation, authorised] = await waitDialogs(dialogs, 2);
      assert.equal(confirmation, 'Esta é uma emissão de HOMOLOGAÇÃO, sem valor fiscal.\n\nTransmitir a NF-e nº 2 série 1 agora?');
      const [note] = await notes();
      assert.deepEqual([note.numero, note.serie, note.pedido_id, note.status], [2, 1, orderId, 'AUTORIZADA']);
      assert.match(note.chave_acesso, keyPattern(1, 2));
      assert.equal(authorised, `NF-e 2 AUTORIZADA em homologação.\nProtocolo: ${note.protocolo}\nChave: ${note.chave_acesso}`);
      assert.deepEqual(sent.splice(0), [{ method: 'POST', path: `/fiscal/pedidos/${orderId}/emitir`,
        body: { senha: A1_PASSWORD } }]);
      assert.equal(await page.locator('#mv-modal-v28').count(), 0);

      // The list opens with both invoices, newest first as the service lists them.
      await waitTitle(page, LIST_TITLE);
      assert.equal(await page.textContent('#conteudo > .mv-fiscal-nota'), 'Notas fiscais emitidas pela empresa. DANFE e ' +
        'XML ficam disponíveis após a autorização da SEFAZ.');
      assert.deepEqual(await page.$$eval('#conteudo .toolbar .btn', (bs) => bs.map((b) => b.textContent)),
        ['Atualizar', 'Pedidos de venda', 'Configuração fiscal']);
      assert.deepEqual(await page.$$eval('#fiscalNotasTabela th', (ths) => ths.map((th) => th.textContent)),
        ['Número', 'Série', 'Emissão', 'Pedido', 'Situação', 'Chave de acesso', 'Protocolo', 'Ações']);
      assert.deepEqual([await page.textContent('#fiscalNotasTotal'), await page.textContent('#fiscalNotasAutorizadas')],
        ['2', '2']);
      const rows = await listRows(page);
      const [first, test1] = await notes();
      assert.deepEqual(rows.map((r) => [r.cells[0], r.cells[1], r.cells[3], r.cells[4], r.status, r.cells[5], r.cells[6],
        r.danfe, r.xml]), [
        ['2', '1', String(orderId), 'AUTORIZADAHOMOLOGACAO', 'AUTORIZADA', first.chave_acesso, first.protocolo, false, false],
        ['1', '1', String(test1.pedido_id), 'AUTORIZADAHOMOLOGACAO', 'AUTORIZADA', test1.chave_acesso, test1.protocolo,
          false, false]]);
      for (const r of rows) assert.match(r.cells[2], SHOWN_TIME);
      assert.ok(rows[0].cells[2].startsWith(shownDay(shopDay(0))) || rows[0].cells[2].startsWith(shownDay(shopDay(-1))),
        rows[0].cells[2]);
      // The key keeps to its column, broken anywhere.
      assert.deepEqual(await page.$eval('#fiscalNotasTabela tbody td.mv-fiscal-chave', (td) => {
        const s = getComputedStyle(td);
        return [s.maxWidth, s.wordBreak];
      }), ['280px', 'break-all']);
      await saveScreenshot(page, 'fiscal-list');

      // The DANFE in a new tab, from the PDF the service drew.
      const [popup] = await Promise.all([page.waitForEvent('popup', { timeout: 15000 }),
        page.locator('#fiscalNotasTabela tbody tr').first().getByRole('button', { name: 'DANFE' }).click()]);
      const pdfUrl = popup.url();
      assert.match(pdfUrl, /^blob:http:\/\/127\.0\.0\.1:48765\//);
      assert.deepEqual(await page.evaluate(async (u) => {
        const r = await fetch(u);
        const bytes = new Uint8Array(await r.arrayBuffer());
        return [r.headers.get('content-type'), String.fromCharCode(...bytes.slice(0, 5))];
      }, pdfUrl), ['application/pdf', '%PDF-']);
      await popup.close();

      // The XML saved under its name: the authorised invoice with its protocol.
      const [download] = await Promise.all([page.waitForEvent('download', { timeout: 15000 }),
        page.locator('#fiscalNotasTabela tbody tr').first().getByRole('button', { name: 'XML' }).click()]);
      assert.equal(download.suggestedFilename(), `NFe-${first.id}.xml`);
      const xml = fs.readFileSync(await download.path(), 'utf8');
      assert.ok(xml.includes('<nfeProc') && xml.includes(`Id="NFe${first.chave_acesso}"`) &&
        xml.includes(`<nProt>${first.protocolo}</nProt>`), xml.slice(0, 300));

      const token = await page.evaluate(() => token);
      assert.deepEqual(downloads, [[`/fiscal/notas/${first.id}/danfe.pdf`, `Bearer ${token}`],
        [`/fiscal/notas/${first.id}/xml`, `Bearer ${token}`]]);
      assert.deepEqual(sent, []);

      // "Pedidos de venda" goes to the sales centre.
      await button(page, 'Pedidos de venda').click();
      await waitTitle(page, 'Pedidos de Venda');
    } finally {
      await page.close();
    }
  });

  test('the emission refuses before sending: a blocked preflight, a password dialog cancelled or left empty, a declined confirmation', async () => {
    const { coffee } = await fiscalData();
    // Three reasons: a client without CPF, two products without NCM.
    const nobody = await newClient('Cliente Sem Documento', { documento: '' });
    const noNcmA = await newProduct('Biscoito sem NCM', 4.5, { ncm: '' });
    const noNcmB = await newProduct('Bolacha sem NCM', 3.25, { ncm: '' });
    const blocked = await finalisedOrder(nobody.id, [[noNcmA, 1], [noNcmB, 2]]);
    const { client } = await fiscalData();
    const ready = await finalisedOrder(client.id, [[coffee, 1]]);
    const { page, dialogs, answers, sent } = await signedIn();
    try {
      await page.evaluate((id) => { emitirNFePedido(id); }, blocked);
      assert.deepEqual(await waitDialogs(dialogs, 1), ['NF-e ainda bloqueada:\n\n' +
        'O cliente Cliente Sem Documento não tem CPF ou CNPJ válido no cadastro.\n' +
        'O produto Biscoito sem NCM está sem NCM (8 dígitos).\n' +
        'O produto Bolacha sem NCM está sem NCM (8 dígitos).']);
      assert.equal(await page.locator('#mv-modal-v28').count(), 0);

      // The dialog closed each way sends nothing and says nothing.
      const dialog = page.locator('#mv-modal-v28');
      const closings = [
        ['Cancelar', () => dialog.getByRole('button', { name: 'Cancelar', exact: true }).click()],
        ['×', () => dialog.getByRole('button', { name: 'Fechar', exact: true }).click()],
        ['Escape', () => page.press('#fiscalSenhaEmissao', 'Escape')],
      ];
      for (const [how, close] of closings) {
        const done = page.evaluate((id) => emitirNFePedido(id).then(() => 'ended'), ready);
        await passwordDialog(page);
        await page.fill('#fiscalSenhaEmissao', A1_PASSWORD);
        await close();
        assert.deepEqual([how, await done, dialogs.splice(0), await dialog.count()], [how, 'ended', [], 0]);
      }

      // Confirmed empty (by the button, then by Enter).
      for (const confirm of [() => dialog.getByRole('button', { name: 'Confirmar', exact: true }).click(),
        () => page.press('#fiscalSenhaEmissao', 'Enter')]) {
        await page.evaluate((id) => { emitirNFePedido(id); }, ready);
        await passwordDialog(page);
        await confirm();
        assert.deepEqual(await waitDialogs(dialogs, 1), ['Senha do certificado não informada.']);
      }

      // The transmission declined.
      answers.push(false);
      const done = page.evaluate((id) => emitirNFePedido(id).then(() => 'ended'), ready);
      await passwordDialog(page);
      await page.fill('#fiscalSenhaEmissao', A1_PASSWORD);
      await page.press('#fiscalSenhaEmissao', 'Enter');
      assert.equal(await done, 'ended');
      assert.deepEqual(dialogs.splice(0), [
        'Esta é uma emissão de HOMOLOGAÇÃO, sem valor fiscal.\n\nTransmitir a NF-e nº 3 série 1 agora?']);
      assert.deepEqual(sent, []);

      // An order that does not exist: the service's message.
      await page.evaluate(() => { emitirNFePedido(999999); });
      assert.deepEqual(await waitDialogs(dialogs, 1), ['Pedido não encontrado.']);
      assert.deepEqual(sent, []);
    } finally {
      await page.close();
    }
  });

  test('a sale\'s invoice from the sale view: the order that stands for it is prepared, then emitted', async () => {
    const { client, tea } = await fiscalData();
    await openTill(sys.service, 1, 1);
    // 2 × 7,50 = 15,00 at the counter.
    const sale = await asAdmin(sys.service, 'POST', '/vendas', { unidade_id: 1, caixa_terminal_id: 1,
      forma_pagamento: 'PIX', cliente_id: client.id, itens: [{ produto_id: tea.id, quantidade: 2 }] });
    const { page, dialogs, sent } = await signedIn();
    try {
      await page.evaluate((id) => verVenda(id), sale.venda_id);
      await waitTitle(page, `Venda #${sale.venda_id}`);
      await button(page, 'Emitir NF-e').click();
      await passwordDialog(page);
      await page.fill('#fiscalSenhaEmissao', A1_PASSWORD);
      await page.press('#fiscalSenhaEmissao', 'Enter');
      const [confirmation, authorised] = await waitDialogs(dialogs, 2);
      assert.equal(confirmation, 'Esta é uma emissão de HOMOLOGAÇÃO, sem valor fiscal.\n\nTransmitir a NF-e nº 3 série 1 agora?');
      const [note] = await notes();
      assert.deepEqual([note.numero, note.status, note.venda_id], [3, 'AUTORIZADA', sale.venda_id]);
      assert.equal(authorised, `NF-e 3 AUTORIZADA em homologação.\nProtocolo: ${note.protocolo}\nChave: ${note.chave_acesso}`);
      assert.deepEqual(sent.splice(0), [
        { method: 'POST', path: `/fiscal/vendas/${sale.venda_id}/preparar-pedido`, body: null },
        { method: 'POST', path: `/fiscal/pedidos/${note.pedido_id}/emitir`, body: { senha: A1_PASSWORD } }]);
      await waitTitle(page, LIST_TITLE);
      assert.deepEqual((await listRows(page))[0].cells.slice(0, 2), ['3', '1']);

      // A sale that does not exist: the service's message, nothing more.
      await page.evaluate(() => { emitirNFeVenda(999999); });
      const [refusal] = await waitDialogs(dialogs, 1);
      assert.equal(refusal, 'Venda não encontrada.');
      assert.equal(sent.splice(0).length, 1);
      assert.equal(await page.locator('#mv-modal-v28').count(), 0);
    } finally {
      await page.close();
    }
  });

  test('a rejected invoice is told with its status, listed with its DANFE disabled, and its XML can still be saved', async () => {
    const { client, coffee } = await fiscalData();
    const orderId = await finalisedOrder(client.id, [[coffee, 3]]);
    authoriser.script(['authorisation reject 778']);
    const { page, dialogs } = await signedIn();
    try {
      await page.evaluate((id) => { emitirNFePedido(id); }, orderId);
      await passwordDialog(page);
      await page.fill('#fiscalSenhaEmissao', A1_PASSWORD);
      await page.locator('#mv-modal-v28').getByRole('button', { name: 'Confirmar', exact: true }).click();
      assert.deepEqual(await waitDialogs(dialogs, 2), [
        'Esta é uma emissão de HOMOLOGAÇÃO, sem valor fiscal.\n\nTransmitir a NF-e nº 4 série 1 agora?',
        'NF-e rejeitada pela SEFAZ.\n778 - Rejeição: Informado NCM inexistente']);
      // The list is not opened for a rejection.
      assert.equal(await page.locator('#fiscalNotasTabela').count(), 0);

      await page.evaluate((t) => abrir('nfeout', t), LIST_TITLE);
      await page.locator('#fiscalNotasTabela').waitFor();
      const [rejected] = await notes();
      assert.deepEqual([rejected.numero, rejected.pedido_id, rejected.status], [4, orderId, 'REJEITADA']);
      const row = (await listRows(page))[0];
      assert.deepEqual([row.cells[0], row.cells[3], row.cells[4], row.danfe, row.xml],
        ['4', String(orderId), 'REJEITADAHOMOLOGACAO', true, false]);
      // Three authorised of the four listed.
      assert.deepEqual([await page.textContent('#fiscalNotasTotal'), await page.textContent('#fiscalNotasAutorizadas')],
        ['4', '3']);
      const [download] = await Promise.all([page.waitForEvent('download', { timeout: 15000 }),
        page.locator('#fiscalNotasTabela tbody tr').first().getByRole('button', { name: 'XML' }).click()]);
      assert.equal(download.suggestedFilename(), `NFe-${rejected.id}.xml`);
      assert.ok(fs.readFileSync(await download.path(), 'utf8').includes(`Id="NFe${rejected.chave_acesso}"`));

      // The service refuses the DANFE of a note that is not authorised: its
      // message in an alert.
      await page.evaluate((id) => { abrirDanfe(id); }, rejected.id);
      assert.deepEqual(await waitDialogs(dialogs, 1), ['O DANFE só é gerado para nota autorizada (esta está REJEITADA).']);
      // A note that does not exist: the service's message for the XML.
      await page.evaluate(() => { baixarXmlNFe(999999); });
      assert.deepEqual(await waitDialogs(dialogs, 1), ['Nota fiscal não encontrada.']);

      // "Atualizar" reads the list again.
      await runInDatabase(sys.service, "UPDATE notas_saida SET protocolo = 'lido de novo' WHERE id = ?", [rejected.id]);
      await button(page, 'Atualizar').click();
      await until(async () => (await listRows(page))[0]?.cells[6] === 'lido de novo');
    } finally {
      await page.close();
    }
  });

  test('an authorised invoice cancelled from the list, with its reason and the password, which go in that request alone', async () => {
    const authorised = (await notes()).find((n) => n.status === 'AUTORIZADA');
    const { page, dialogs, answers, sent } = await signedIn();
    try {
      await page.evaluate((t) => abrir('nfeout', t), LIST_TITLE);
      await page.locator('#fiscalNotasTabela').waitFor();
      const row = page.locator(`#fiscalNotasTabela tbody tr[data-nota="${authorised.id}"]`);
      // Only authorised notes offer it: the rejected one does not.
      assert.deepEqual(await page.$$eval('#fiscalNotasTabela tbody tr', (trs) => trs.map((tr) =>
        [tr.cells[4].querySelector('b').textContent, Array.from(tr.cells[7].querySelectorAll('button'), (b) => b.textContent)
          .join(' ')])).then((rows) => rows.filter(([status]) => status === 'REJEITADA')), [['REJEITADA', 'DANFE XML']]);
      await row.getByRole('button', { name: 'Cancelar', exact: true }).click();
      const dialog = page.locator('#mv-modal-v28');
      await dialog.locator('#fiscalCancJustificativa').waitFor();
      assert.equal(await dialog.locator('.mv-fiscal-senha-texto').textContent(),
        `Cancelamento da NF-e nº ${authorised.numero} junto à SEFAZ. Informe a justificativa (de 15 a 255 caracteres) e a ` +
        'senha do certificado A1. A senha não será armazenada.');
      assert.equal(await dialog.locator('#fiscalCancSenha').getAttribute('type'), 'password');

      // Fourteen characters are too few; then the password is missing. The dialog says so and stays.
      await page.fill('#fiscalCancJustificativa', '   Quatorze chars   ');
      await dialog.getByRole('button', { name: 'Cancelar NF-e', exact: true }).click();
      assert.equal(await page.textContent('#fiscalCancMsg'), 'Informe uma justificativa de 15 a 255 caracteres.');
      await page.fill('#fiscalCancJustificativa', 'Cliente desistiu da compra');
      await dialog.getByRole('button', { name: 'Cancelar NF-e', exact: true }).click();
      assert.equal(await page.textContent('#fiscalCancMsg'), 'Senha do certificado não informada.');
      assert.deepEqual(sent, []);

      // Declining the confirmation sends nothing either.
      await page.fill('#fiscalCancSenha', A1_PASSWORD);
      answers.push(false);
      await dialog.getByRole('button', { name: 'Cancelar NF-e', exact: true }).click();
      const question = `Cancelar a NF-e nº ${authorised.numero} junto à SEFAZ? O cancelamento não pode ser desfeito.`;
      assert.deepEqual(await waitDialogs(dialogs, 1), [question]);
      assert.deepEqual(sent, []);

      await row.getByRole('button', { name: 'Cancelar', exact: true }).click();
      await page.fill('#fiscalCancJustificativa', 'Cliente desistiu da compra');
      await page.fill('#fiscalCancSenha', A1_PASSWORD);
      await dialog.getByRole('button', { name: 'Cancelar NF-e', exact: true }).click();
      const [asked, told] = await waitDialogs(dialogs, 2);
      assert.equal(asked, question);
      const cancelled = (await notes()).find((n) => n.id === authorised.id);
      assert.equal(cancelled.status, 'CANCELADA');
      assert.match(told, new RegExp(`^NF-e nº ${authorised.numero} cancelada\\.\\nProtocolo: \\d{15}$`));
      assert.deepEqual(sent.splice(0), [{ method: 'POST', path: `/fiscal/notas/${authorised.id}/cancelar`,
        body: { justificativa: 'Cliente desistiu da compra', senha: A1_PASSWORD } }]);

      // The list is read again: the note cancelled, its DANFE no longer offered, nor another cancellation.
      await until(async () => (await row.locator('td:nth-child(5) b').textContent()) === 'CANCELADA');
      assert.deepEqual(await row.locator('td:nth-child(8) button').allTextContents(), ['DANFE', 'XML']);
      assert.equal(await row.getByRole('button', { name: 'DANFE' }).isDisabled(), true);
    } finally {
      await page.close();
    }
  });

  test('the certificate removed after a declined confirmation; the card asks for one again', async () => {
    const { page, dialogs, answers, sent } = await signedIn();
    try {
      await openSettings(page);
      answers.push(false);
      await button(page, 'Remover A1').click();
      assert.deepEqual(await waitDialogs(dialogs, 1), ['Remover o certificado A1 desta empresa?']);
      assert.deepEqual(sent, []);
      await markSection(page);
      await button(page, 'Remover A1').click();
      assert.deepEqual(await waitDialogs(dialogs, 2), ['Remover o certificado A1 desta empresa?', 'Certificado removido.']);
      assert.deepEqual(sent.splice(0), [{ method: 'DELETE', path: '/fiscal/certificado-a1', body: null }]);
      await waitRedrawn(page);
      assert.equal(await page.textContent('#fiscalCertStatus'), 'Status: Ainda não configurado');
      assert.deepEqual(await page.$$eval('.mv-fiscal-cert .actionbar .btn', (bs) => bs.map((b) => b.textContent)),
        ['Instalar / substituir A1']);
      assert.equal((await asAdmin(sys.service, 'GET', '/fiscal/config')).certificado_configurado, false);
    } finally {
      await page.close();
    }
  });
});
