// Sellers in the browser, against the real agent and service: a seller
// written on every tab of the form, listed and edited (no unit, only a mobile
// number, 2.5 % shown as 2.50%), the refusals of an empty name and of the
// service; a record without its two yes/no keys; the point of sale offering
// only active sellers and showing the service's refusal of a sale on account
// above the seller's limit; a salesperson editing a seller with the terms
// locked and sent as stored, and the service refusing them changed; the commission report of a month, its figures
// worked out by hand.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import { NBSP, asAdmin, countPrints, freshPage, signIn, until, openTill } from './lib/client.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD, DEMO_PASSWORD } from './lib/system.js';

const sys = systemWithBrowser();
const R = (text) => `R$${NBSP}${text}`;

// A new seller through the service; `fields` replace the defaults.
async function newSeller(fields) {
  return asAdmin(sys.service, 'POST', '/vendedores', {
    tipo_pessoa: 'FISICA', unidade_id: 1, ativo: true, permite_venda_prazo: true, comissao_pct: 0, comissao_max_pct: 0,
    desconto_max_pct: 0, limite_venda_prazo: 0, meta_mensal: 0, ...fields,
  });
}

async function sellerNamed(nome, unit = 1) {
  return (await asAdmin(sys.service, 'GET', `/vendedores?unidade_id=${unit}`)).find((v) => v.nome === nome);
}

// A signed-in page that records its dialogs (all accepted) and the sellers'
// writes and commission reads it sends.
async function signedIn(usuario = 'admin', senha = ADMIN_PASSWORD) {
  const page = await freshPage(sys.browser);
  const dialogs = [];
  const sent = [];
  const reports = [];
  page.on('dialog', (d) => { dialogs.push(d.message()); d.accept(); });
  page.on('request', (r) => {
    const url = new URL(r.url());
    if (url.pathname === '/vendedores/comissoes') reports.push(url.search);
    else if (r.method() !== 'GET' && url.pathname.startsWith('/vendedores')) {
      sent.push({ method: r.method(), path: url.pathname, body: JSON.parse(r.postData()) });
    }
  });
  await signIn(page, usuario, senha);
  await countPrints(page);
  return { page, dialogs, sent, reports };
}

async function texts(page, selector) {
  return page.$$eval(selector, (els) => els.map((e) => e.textContent.trim()));
}

async function openList(page) {
  await page.evaluate(() => abrir('vendedores', 'Vendedores'));
  await page.locator('#vendLista table').waitFor();
}

function listRow(page, nome) {
  return page.locator('#vendLista tbody tr', { has: page.locator(`td:nth-child(2):text-is("${nome}")`) });
}

// Which of the form's four panels show.
async function panelsShown(page) {
  return page.$$eval('.mv-vend-aba', (ps) => ps.map((p) => [p.id, !p.classList.contains('hidden')]));
}

async function tab(page, label) {
  await page.locator('.mv-v28-modal .mv-tab', { hasText: label }).click();
}

describe('sellers', () => {
  test('a seller written on every tab, listed, refused by the service, then edited; an empty name sends nothing', async () => {
    const { page, dialogs, sent } = await signedIn();
    try {
      await openList(page);
      assert.equal(await page.textContent('.titlebar h1'), 'Vendedores');
      assert.equal(await page.textContent('.mv-vend-intro'), 'Cadastro comercial para vínculo com clientes e comissões.');
      assert.deepEqual(await page.$$eval('#conteudo .toolbar .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Novo vendedor', 'btn primary'], ['Comissões', 'btn'], ['Imprimir lista', 'btn']]);
      assert.deepEqual(await texts(page, '#vendLista th'), ['ID', 'Nome', 'Unidade', 'Telefone', 'Comissão',
        'Desconto máx.', 'Limite prazo', 'Meta mensal', 'Ativo', 'Ações']);
      // A demo seller of every unit, with her terms.
      const patricia = await listRow(page, 'Patrícia Alves').locator('td').allTextContents();
      assert.deepEqual([patricia[2], patricia[4], patricia[5], patricia[6], patricia[9]],
        ['Todas / Geral', '1.50%', '5.00%', R('0,00'), 'Editar']);
      await page.getByRole('button', { name: 'Imprimir lista' }).click();
      await until(() => page.evaluate(() => window.mvPrinted === 1));

      await page.getByRole('button', { name: 'Novo vendedor' }).click();
      assert.equal(await page.textContent('.mv-v28-modal h2'), 'Cadastro de Vendedor');
      assert.deepEqual(await page.$$eval('.mv-v28-modal .mv-tab', (bs) => bs.map((b) => [b.textContent,
        b.classList.contains('active')])), [['Dados', true], ['Endereço', false], ['Comercial', false], ['Observações', false]]);
      assert.deepEqual(await panelsShown(page), [['vfPainel_dados', true], ['vfPainel_end', false], ['vfPainel_com', false],
        ['vfPainel_obs', false]]);
      assert.deepEqual(await texts(page, '#vfPainel_dados label'), ['Código interno', 'Nome', 'Tipo de pessoa',
        'CPF / CNPJ', 'RG / IE', 'Telefone', 'Celular / WhatsApp', 'E-mail']);
      assert.deepEqual(await texts(page, '#vfPainel_end label'), ['CEP', 'Logradouro', 'Número', 'Complemento', 'Bairro',
        'Cidade', 'UF']);
      assert.deepEqual(await texts(page, '#vfPainel_com label'), ['Comissão padrão (%)', 'Comissão máxima (%)',
        'Desconto máximo permitido (%)', 'Limite de venda a prazo (R$)', 'Meta mensal (R$)', 'Lista de preço padrão',
        'Loja / Unidade', 'Pode realizar venda a prazo', 'Vendedor ativo']);
      assert.deepEqual(await texts(page, '#vfPainel_obs label'), ['Observações']);
      assert.deepEqual(await page.$$eval('.mv-v28-modal .modalfoot .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Cancelar', 'btn'], ['Salvar vendedor', 'btn primary']]);
      // The new seller's defaults.
      assert.deepEqual(await page.evaluate(() => ['tipo_pessoa', 'comissao_pct', 'comissao_max_pct', 'desconto_max_pct',
        'limite_venda_prazo', 'meta_mensal', 'unidade_id', 'nome', 'uf', 'observacao']
        .map((k) => document.getElementById('vf_' + k).value)), ['FISICA', '0', '0', '0', '0,00', '0,00', '', '', '', '']);
      assert.deepEqual(await texts(page, '#vf_unidade_id option'), ['Todas', 'Loja Centro', 'Loja Shopping']);
      assert.deepEqual(await page.evaluate(() => [document.getElementById('vf_permite_venda_prazo').checked,
        document.getElementById('vf_ativo').checked]), [true, true]);

      // No name, or only blanks: the alert, nothing sent, the form stays.
      await page.getByRole('button', { name: 'Salvar vendedor' }).click();
      await page.fill('#vf_nome', '   ');
      await page.getByRole('button', { name: 'Salvar vendedor' }).click();
      assert.deepEqual(dialogs.splice(0), ['Informe o nome do vendedor.', 'Informe o nome do vendedor.']);
      assert.deepEqual(sent, []);

      await page.fill('#vf_codigo_interno', ' V-77 ');
      await page.fill('#vf_nome', ' Teste Vendedora Lima ');
      await page.fill('#vf_documento', '529.982.247-25');
      await page.fill('#vf_rg_ie', '12.345.678-9');
      await page.fill('#vf_celular', '(11) 98888-7777');
      await page.fill('#vf_email', 'teste.vendedora@example.com');
      await tab(page, 'Endereço');
      assert.deepEqual(await panelsShown(page), [['vfPainel_dados', false], ['vfPainel_end', true], ['vfPainel_com', false],
        ['vfPainel_obs', false]]);
      await page.fill('#vf_cep', '01310-100');
      await page.fill('#vf_logradouro', 'Av. Paulista');
      await page.fill('#vf_numero', '1000');
      await page.fill('#vf_complemento', 'sala 5');
      await page.fill('#vf_bairro', 'Bela Vista');
      await page.fill('#vf_cidade', 'São Paulo');
      await page.fill('#vf_uf', 'sp');
      assert.equal(await page.getAttribute('#vf_uf', 'maxlength'), '2');
      await tab(page, 'Comercial');
      await page.fill('#vf_comissao_pct', '2.5');
      await page.fill('#vf_comissao_max_pct', '4');
      await page.fill('#vf_desconto_max_pct', '5');
      await page.fill('#vf_limite_venda_prazo', '100');
      await page.fill('#vf_meta_mensal', '1500.5');
      await page.fill('#vf_lista_preco', 'VAREJO');
      await tab(page, 'Observações');
      assert.equal(await page.getAttribute('#vf_observacao', 'rows'), '10');
      await page.fill('#vf_observacao', 'Atende o atacado');
      await saveScreenshot(page, 'seller-form');
      await page.getByRole('button', { name: 'Salvar vendedor' }).click();
      await page.locator('#mv-modal-v28').waitFor({ state: 'detached', timeout: 15000 });
      assert.deepEqual(sent.splice(0), [{ method: 'POST', path: '/vendedores', body: {
        codigo_interno: 'V-77', nome: 'Teste Vendedora Lima', tipo_pessoa: 'FISICA', documento: '529.982.247-25',
        rg_ie: '12.345.678-9', telefone: '', celular: '(11) 98888-7777', email: 'teste.vendedora@example.com',
        cep: '01310-100', logradouro: 'Av. Paulista', numero: '1000', complemento: 'sala 5', bairro: 'Bela Vista',
        cidade: 'São Paulo', uf: 'SP', comissao_pct: 2.5, comissao_max_pct: 4, desconto_max_pct: 5,
        limite_venda_prazo: 100, meta_mensal: 1500.5, lista_preco: 'VAREJO', unidade_id: null,
        permite_venda_prazo: true, ativo: true, observacao: 'Atende o atacado' } }]);

      // Listed: no unit, the mobile number under "Telefone", 2.5 as 2.50%.
      const row = listRow(page, 'Teste Vendedora Lima');
      await row.waitFor();
      const cells = await row.locator('td').allTextContents();
      const id = (await sellerNamed('Teste Vendedora Lima')).id;
      assert.deepEqual(cells, [String(id), 'Teste Vendedora Lima', 'Todas / Geral', '(11) 98888-7777', '2.50%', '5.00%',
        R('100,00'), R('1.500,50'), 'SIM', 'Editar']);

      // Editing shows every value; the service's refusal comes in an alert and the form stays.
      await row.getByRole('button', { name: 'Editar' }).click();
      assert.deepEqual(await page.evaluate(() => ['codigo_interno', 'nome', 'tipo_pessoa', 'documento', 'celular', 'uf',
        'comissao_pct', 'comissao_max_pct', 'limite_venda_prazo', 'meta_mensal', 'unidade_id', 'observacao']
        .map((k) => document.getElementById('vf_' + k).value)),
      ['V-77', 'Teste Vendedora Lima', 'FISICA', '529.982.247-25', '(11) 98888-7777', 'SP', '2,5', '4', '100,00', '1.500,50',
        '', 'Atende o atacado']);
      await page.fill('#vf_documento', '529.982.247-24');
      const [refused] = await Promise.all([
        page.waitForResponse((r) => new URL(r.url()).pathname === `/vendedores/${id}` && r.request().method() === 'PUT'),
        page.getByRole('button', { name: 'Salvar vendedor' }).click(),
      ]);
      assert.equal(refused.status(), 422);
      const detail = (await refused.json()).detail;
      await until(() => dialogs.length === 1);
      assert.deepEqual(dialogs.splice(0), [detail]);
      assert.equal(await page.locator('#mv-modal-v28').count(), 1);
      assert.equal(sent.splice(0).length, 1);

      await page.fill('#vf_documento', '529.982.247-25');
      await page.fill('#vf_telefone', '(11) 3333-0000');
      await tab(page, 'Comercial');
      await page.selectOption('#vf_unidade_id', { label: 'Loja Centro' });
      await page.fill('#vf_limite_venda_prazo', '');
      await page.locator('#vf_ativo').uncheck();
      await page.getByRole('button', { name: 'Salvar vendedor' }).click();
      await page.locator('#mv-modal-v28').waitFor({ state: 'detached', timeout: 15000 });
      const put = sent.splice(0);
      assert.deepEqual(put.map((s) => [s.method, s.path]), [['PUT', `/vendedores/${id}`]]);
      assert.deepEqual([put[0].body.telefone, put[0].body.unidade_id, put[0].body.limite_venda_prazo, put[0].body.ativo,
        put[0].body.permite_venda_prazo, put[0].body.nome], ['(11) 3333-0000', 1, 0, false, true, 'Teste Vendedora Lima']);
      // Its row again: the unit, the telephone first, no limit, inactive.
      await until(async () => (await listRow(page, 'Teste Vendedora Lima').locator('td').allTextContents())[8] === 'NÃO');
      assert.deepEqual(await listRow(page, 'Teste Vendedora Lima').locator('td').allTextContents(), [String(id),
        'Teste Vendedora Lima', 'Loja Centro', '(11) 3333-0000', '2.50%', '5.00%', R('0,00'), R('1.500,50'), 'NÃO',
        'Editar']);
      assert.deepEqual(dialogs, []);
    } finally {
      await page.close();
    }
  });

  test('who does not manage sellers edits one with its terms locked and sent as stored; changed, they are refused',
    async () => {
      const { id } = await newSeller({
        nome: 'Termos Travados Teste', comissao_pct: 2.5, comissao_max_pct: 4, desconto_max_pct: 5,
        limite_venda_prazo: 800, meta_mensal: 1000, permite_venda_prazo: false,
      });
      // The demo salesperson edits sellers (clientes_editar) but does not manage them.
      const { page, dialogs, sent } = await signedIn('vendedor', DEMO_PASSWORD);
      try {
        await openList(page);
        await listRow(page, 'Termos Travados Teste').getByRole('button', { name: 'Editar' }).click();
        await tab(page, 'Comercial');
        assert.deepEqual(await page.evaluate(() => ['comissao_pct', 'comissao_max_pct', 'desconto_max_pct',
          'limite_venda_prazo', 'meta_mensal', 'permite_venda_prazo', 'lista_preco', 'ativo']
          .map((k) => [k, document.getElementById('vf_' + k).disabled])), [['comissao_pct', true],
          ['comissao_max_pct', true], ['desconto_max_pct', true], ['limite_venda_prazo', true], ['meta_mensal', true],
          ['permite_venda_prazo', true], ['lista_preco', false], ['ativo', false]]);
        await tab(page, 'Dados');
        await page.fill('#vf_telefone', '(11) 4444-1111');
        await page.getByRole('button', { name: 'Salvar vendedor' }).click();
        await page.locator('#mv-modal-v28').waitFor({ state: 'detached', timeout: 15000 });
        assert.deepEqual(sent.map((w) => [w.method, w.path, w.body.telefone, w.body.comissao_pct,
          w.body.comissao_max_pct, w.body.desconto_max_pct, w.body.limite_venda_prazo, w.body.meta_mensal,
          w.body.permite_venda_prazo]), [['PUT', `/vendedores/${id}`, '(11) 4444-1111', 2.5, 4, 5, 800, 1000, false]]);
        const stored = await sellerNamed('Termos Travados Teste');
        assert.deepEqual([stored.telefone, stored.comissao_pct, stored.desconto_max_pct, stored.limite_venda_prazo],
          ['(11) 4444-1111', 2.5, 5, 800]);

        // The same session sending the terms changed, as a crafted request would.
        const refused = await page.evaluate(async (sellerId) => {
          const record = _v28Vendedores.find((v) => v.id === sellerId);
          try {
            await api('/vendedores/' + sellerId, { method: 'PUT',
              body: JSON.stringify({ ...record, comissao_pct: 4, desconto_max_pct: 100 }) });
            return 'accepted';
          } catch (e) {
            return e.message;
          }
        }, id);
        assert.equal(refused,
          'Sem permissão para definir comissões e limites de vendedores (comissão padrão, desconto máximo).');
        const after = await sellerNamed('Termos Travados Teste');
        assert.deepEqual([after.comissao_pct, after.desconto_max_pct], [2.5, 5]);
        assert.deepEqual(dialogs, []);
      } finally {
        await page.close();
      }
    });

  test('a record without its two yes/no keys opens with both boxes ticked and is saved with both true', async () => {
    const { id } = await newSeller({ nome: 'Sem Marcas Teste', permite_venda_prazo: false, ativo: false });
    const { page, sent } = await signedIn();
    try {
      await openList(page);
      await page.evaluate((sellerId) => {
        const r = _v28Vendedores.find((v) => v.id === sellerId);
        delete r.permite_venda_prazo;
        delete r.ativo;
      }, id);
      await listRow(page, 'Sem Marcas Teste').getByRole('button', { name: 'Editar' }).click();
      assert.deepEqual(await page.evaluate(() => [document.getElementById('vf_permite_venda_prazo').checked,
        document.getElementById('vf_ativo').checked]), [true, true]);
      await page.getByRole('button', { name: 'Salvar vendedor' }).click();
      await page.locator('#mv-modal-v28').waitFor({ state: 'detached', timeout: 15000 });
      assert.deepEqual(sent.map((s) => [s.method, s.body.permite_venda_prazo, s.body.ativo]), [['PUT', true, true]]);
      const stored = await sellerNamed('Sem Marcas Teste');
      assert.deepEqual([stored.permite_venda_prazo, stored.ativo], [true, true]);
    } finally {
      await page.close();
    }
  });

  test('the contact form offers only active sellers, and still a client\'s own seller once inactive', async () => {
    await newSeller({ nome: 'Vínculo Cliente Teste' });
    await newSeller({ nome: 'Outro Inativo Teste', ativo: false });
    const { page } = await signedIn();
    const offered = async () => {
      await page.locator('#ct_vendedor_id').waitFor({ state: 'attached' });
      return texts(page, '#ct_vendedor_id option');
    };
    const openClients = async (nome) => {
      await page.evaluate(() => abrir('clientes'));
      if (nome) await page.locator('.mv-ct-tabela tbody tr', { hasText: nome }).waitFor();
      else await page.locator('.mv-ct-tabela').waitFor();
    };
    try {
      await openClients();
      await page.evaluate(() => contatoFormV28('clientes'));
      let names = await offered();
      assert.ok(names.includes('Vínculo Cliente Teste'), names.join(', '));
      assert.ok(!names.includes('Outro Inativo Teste'), names.join(', '));
      await page.fill('#ct_nome', 'Cliente Vínculo Teste');
      await page.click('#ctAba_fin');
      await page.selectOption('#ct_vendedor_id', { label: 'Vínculo Cliente Teste' });
      await page.locator('#ctSalvar').click();
      await page.locator('#mv-modal-v28').waitFor({ state: 'detached', timeout: 15000 });

      // The seller leaves; the client keeps them, and the form still shows them.
      const { id: seller, unidade_nome: _n, unidade: _u, ...record } = await sellerNamed('Vínculo Cliente Teste');
      await asAdmin(sys.service, 'PUT', `/vendedores/${seller}`, { ...record, ativo: false });
      const client = (await asAdmin(sys.service, 'GET', '/clientes')).find((c) => c.nome === 'Cliente Vínculo Teste');
      await openClients('Cliente Vínculo Teste');
      await page.evaluate((id) => contatoFormV28('clientes', id), client.id);
      names = await offered();
      assert.ok(names.includes('Vínculo Cliente Teste'), names.join(', '));
      assert.ok(!names.includes('Outro Inativo Teste'), names.join(', '));
      assert.equal(await page.inputValue('#ct_vendedor_id'), String(seller));
    } finally {
      await page.close();
    }
  });

  test('the point of sale offers only active sellers and shows the service refusing a sale on account above the limit',
    async () => {
      await newSeller({ nome: 'Limite Prazo Teste', limite_venda_prazo: 50 });
      await newSeller({ nome: 'Inativo Caixa Teste', ativo: false });
      await openTill(sys.service, 1, 1);
      const before = (await asAdmin(sys.service, 'GET', '/vendas?unidade_id=1&limite=1000')).length;
      const { page, dialogs } = await signedIn();
      try {
        await page.evaluate(() => abrir('pdv', 'Frente de Caixa'));
        await page.locator('#pdvProd [role="option"]').first().waitFor();
        // Three coffees at 18,90: 56,70, above the seller's 50,00 on account.
        await page.fill('#pdvBusca', 'P0001');
        await page.fill('#pdvQtd', '3');
        await page.getByRole('button', { name: 'Adicionar produto' }).click();
        await page.getByRole('button', { name: 'Avançar para cliente' }).click();
        const offered = await texts(page, '#pdvVend option');
        assert.ok(offered.includes('Limite Prazo Teste'), offered.join(', '));
        assert.ok(!offered.includes('Inativo Caixa Teste'), offered.join(', '));
        await page.selectOption('#pdvCli', { label: 'Ana Souza' });
        await page.selectOption('#pdvVend', { label: 'Limite Prazo Teste' });
        await page.getByRole('button', { name: 'Avançar para pagamento' }).click();
        await page.selectOption('#pdvForma', 'PRAZO');
        const [refused] = await Promise.all([
          page.waitForResponse((r) => new URL(r.url()).pathname === '/vendas' && r.request().method() === 'POST'),
          page.getByRole('button', { name: 'Finalizar venda' }).click(),
        ]);
        assert.equal(refused.status(), 422);
        const detail = (await refused.json()).detail;
        assert.match(detail, /Limite Prazo Teste.*R\$\s50,00.*R\$\s56,70/);
        await until(async () => (await page.textContent('#pdvMsg')) === detail);
        assert.deepEqual(dialogs, []);
        assert.equal((await asAdmin(sys.service, 'GET', '/vendas?unidade_id=1&limite=1000')).length, before);
      } finally {
        await page.close();
      }
    });

  test('the commission report of a month, on sales and on profit, its figures and total worked out by hand', async () => {
    // Loja Shopping: Rafael Gomes, whose demo sales fall in this month, earns
    // nothing here, so the total is the two sellers' below.
    const rafael = await sellerNamed('Rafael Gomes', 2);
    const { id: _i, unidade_nome: _n, unidade: _u, ...rafaelRecord } = rafael;
    await asAdmin(sys.service, 'PUT', `/vendedores/${rafael.id}`, { ...rafaelRecord, comissao_pct: 0 });
    const { id: seller } = await newSeller({ nome: 'Comissão Teste', unidade_id: 2, comissao_pct: 2.5, comissao_max_pct: 4 });
    const patricia = await sellerNamed('Patrícia Alves', 2);
    await openTill(sys.service, 2, 3);
    const sale = (vendedor, itens) => asAdmin(sys.service, 'POST', '/vendas', {
      unidade_id: 2, deposito_id: 3, caixa_terminal_id: 3, forma_pagamento: 'PIX', vendedor_id: vendedor, itens,
    });
    // Coffee sells at 18,90 and costs 11,90; rice 27,90 and 19,50.
    await sale(seller, [{ produto_id: 1, quantidade: 3 }]);   // 56,70, profit 21,00
    await sale(seller, [{ produto_id: 3, quantidade: 1 }]);   // 27,90, profit 8,40
    await sale(patricia.id, [{ produto_id: 1, quantidade: 1 }]); // 18,90, profit 7,00
    const month = new Date().toISOString().slice(0, 7);
    const lastDay = new Date(Date.UTC(Number(month.slice(0, 4)), Number(month.slice(5, 7)), 0)).getUTCDate();

    const { page, reports } = await signedIn();
    try {
      await page.selectOption('#unitSel', '2');
      await openList(page);
      await page.getByRole('button', { name: 'Comissões' }).click();
      await page.locator('#comTotal').waitFor();
      assert.equal(await page.textContent('.titlebar h1'), 'Comissões de vendedores');
      assert.deepEqual(await texts(page, '#conteudo .toolbar label'), ['Base', 'Somente vendas quitadas', 'De', 'Até']);
      assert.deepEqual(await texts(page, '#comBase option'), ['VENDAS', 'LUCRO']);
      assert.deepEqual(await page.evaluate(() => [document.getElementById('comBase').value,
        document.getElementById('comQuitadas').checked, document.getElementById('comDe').value,
        document.getElementById('comAte').value]), ['VENDAS', false, '', '']);
      assert.deepEqual(await page.$$eval('#conteudo .toolbar .btn', (bs) => bs.map((b) => [b.textContent, b.className])),
        [['Atualizar', 'btn primary'], ['Imprimir relatório', 'btn']]);
      // Loaded at once, the period left to the service.
      assert.deepEqual(reports.splice(0), ['?unidade_id=2&base=VENDAS&somente_quitadas=false&data_ini=&data_fim=']);
      assert.deepEqual(await texts(page, '#comPainel th'),
        ['Vendedor', 'Vendas', 'Faturamento', 'Lucro', 'Base', '%', 'Comissão']);

      // "Atualizar", then the report drawn again: the total taken away first
      // comes back only with the new answer.
      const load = async () => {
        await page.evaluate(() => document.getElementById('comTotal').remove());
        await page.getByRole('button', { name: 'Atualizar' }).click();
        await page.locator('#comTotal').waitFor({ timeout: 15000 });
      };
      const row = async (nome) => page.locator('#comPainel tbody tr', { has: page.locator(`td:first-child:text-is("${nome}")`) })
        .locator('td').allTextContents();

      const cases = [
        // base, only paid, the seller's row, Patrícia's row, total
        { base: 'VENDAS', quitadas: false,
          // 84,60 × 2,5 % = 2,115 → 2,12; 18,90 × 1,5 % = 0,2835 → 0,28.
          mine: ['Comissão Teste', '2', R('84,60'), R('29,40'), R('84,60'), '2.50%', R('2,12')],
          hers: ['Patrícia Alves', '1', R('18,90'), R('7,00'), R('18,90'), '1.50%', R('0,28')], total: R('2,40') },
        { base: 'LUCRO', quitadas: false,
          // 29,40 × 2,5 % = 0,735 → 0,74; 7,00 × 1,5 % = 0,105 → 0,11.
          mine: ['Comissão Teste', '2', R('84,60'), R('29,40'), R('29,40'), '2.50%', R('0,74')],
          hers: ['Patrícia Alves', '1', R('18,90'), R('7,00'), R('7,00'), '1.50%', R('0,11')], total: R('0,85') },
        // Every sale was paid at once by PIX: the same figures.
        { base: 'LUCRO', quitadas: true,
          mine: ['Comissão Teste', '2', R('84,60'), R('29,40'), R('29,40'), '2.50%', R('0,74')],
          hers: ['Patrícia Alves', '1', R('18,90'), R('7,00'), R('7,00'), '1.50%', R('0,11')], total: R('0,85') },
      ];
      await page.fill('#comDe', `${month}-01`);
      await page.fill('#comAte', `${month}-${lastDay}`);
      for (const c of cases) {
        await page.selectOption('#comBase', c.base);
        await page.locator('#comQuitadas').setChecked(c.quitadas);
        await load();
        assert.deepEqual(reports.splice(0), [`?unidade_id=2&base=${c.base}&somente_quitadas=${c.quitadas}` +
          `&data_ini=${month}-01&data_fim=${month}-${lastDay}`]);
        assert.deepEqual(await row('Comissão Teste'), c.mine, `${c.base} ${c.quitadas}`);
        assert.deepEqual(await row('Patrícia Alves'), c.hers, `${c.base} ${c.quitadas}`);
        assert.deepEqual((await row('Rafael Gomes')).slice(5), ['0.00%', R('0,00')]);
        assert.equal(await page.textContent('#comTotal'), `Total de comissões: ${c.total}`);
      }
      assert.deepEqual(await page.$eval('#comTotal', (t) => {
        const s = getComputedStyle(t);
        return [s.textAlign, s.fontWeight, s.fontSize];
      }), ['right', '700', '18px']);
      await saveScreenshot(page, 'commission-report');
      await page.getByRole('button', { name: 'Imprimir relatório' }).click();
      await until(() => page.evaluate(() => window.mvPrinted === 1));

      // A month without sales: no commission anywhere, a total of R$ 0,00.
      await page.fill('#comDe', '2020-01-01');
      await page.fill('#comAte', '2020-01-31');
      await load();
      const empty = await page.$$eval('#comPainel tbody tr', (trs) => trs.map((tr) => [tr.cells[1].textContent,
        tr.cells[6].textContent]));
      assert.deepEqual(empty.filter(([vendas, comissao]) => vendas !== '0' || comissao !== R('0,00')), []);
      assert.equal(await page.textContent('#comTotal'), `Total de comissões: ${R('0,00')}`);
    } finally {
      await page.close();
    }
  });
});
