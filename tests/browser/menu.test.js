// The menu bar as each kind of user sees it, its panels, the screens'
// registrations behind it, and abrir's dispatch, with permissions set through
// the service's user administration.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { createUser, freshPage, menuShown, signIn, storage, waitForApp } from './lib/client.js';
import { ADMIN_PASSWORD } from './lib/system.js';
import { systemWithBrowser } from './lib/fixture.js';

const ADMIN_ONLY = ['Notas Fiscais de Saída', 'Importar NF-e de Entrada (XML)', 'Central de Configurações'];

const sys = systemWithBrowser();

async function signedIn(usuario, senha) {
  const page = await freshPage(sys.browser);
  await signIn(page, usuario, senha);
  return page;
}

function allLinks(menu) {
  return menu.flatMap((i) => i.columns.flatMap((c) => c.links));
}

describe('the menu by permission', () => {
  test('an administrator sees every item, column and link, the administrators\' own included', async () => {
    const page = await signedIn('admin', ADMIN_PASSWORD);
    try {
      const menu = await menuShown(page);
      assert.deepEqual(menu.map((i) => i.item), ['Negócios', 'Cadastros', 'Vendas', 'Estoque', 'Financeiro', 'Administração']);
      assert.deepEqual(menu.map((i) => i.columns.length), [1, 2, 3, 2, 2, 2]);
      assert.equal(allLinks(menu).length, 55);
      for (const label of ADMIN_ONLY) assert.ok(allLinks(menu).includes(label), label);
      const cols = await page.$$eval('#nav .mega', (ms) => ms.map((m) => m.style.getPropertyValue('--mv-menu-cols')));
      assert.deepEqual(cols, ['1', '2', '3', '2', '2', '2']);
    } finally {
      await page.close();
    }
  });

  test('a user with every permission but not an administrator misses only the administrators\' links', async () => {
    const user = await createUser(sys.service, { perfil: 'GERENTE', allowed: 'all' });
    const page = await signedIn(user.usuario, user.senha);
    try {
      const links = allLinks(await menuShown(page));
      assert.equal(links.length, 55 - ADMIN_ONLY.length);
      for (const label of ADMIN_ONLY) assert.ok(!links.includes(label), label);
    } finally {
      await page.close();
    }
  });

  test('a user whose only permission is caixa_ver sees the till in Vendas and Financeiro, nothing else', async () => {
    const user = await createUser(sys.service, { perfil: 'CAIXA', allowed: ['caixa_ver'] });
    const page = await signedIn(user.usuario, user.senha);
    try {
      assert.deepEqual(await menuShown(page), [
        { item: 'Vendas', columns: [{ heading: 'Gestão', links: ['Caixa', 'Histórico de caixas'] }] },
        { item: 'Financeiro', columns: [{ heading: 'Gestão Financeira', links: ['Controle de caixa', 'Histórico de caixas'] }] },
      ]);
      // Items are numbered in display order.
      assert.deepEqual(await page.$$eval('#nav .navitem', (is) => is.map((i) => i.id)), ['nav0', 'nav1']);
    } finally {
      await page.close();
    }
  });

  test('a user without any permission gets an empty menu bar', async () => {
    const user = await createUser(sys.service, { perfil: 'VENDEDOR', allowed: [] });
    const page = await signedIn(user.usuario, user.senha);
    try {
      assert.deepEqual(await menuShown(page), []);
      assert.equal(await page.innerHTML('#nav'), '');
    } finally {
      await page.close();
    }
  });
});

describe('the menu panels', () => {
  test('a click opens one item\'s panel, a second click closes it, a click elsewhere closes all', async () => {
    const page = await signedIn('admin', ADMIN_PASSWORD);
    const open = () => page.$$eval('#nav .navitem.open', (is) => is.map((i) => i.id));
    try {
      await page.click('#nav1 .navbtn');
      assert.deepEqual(await open(), ['nav1']);
      assert.equal(await page.locator('#nav1 .dropdown').isVisible(), true);
      await page.click('#nav3 .navbtn');
      assert.deepEqual(await open(), ['nav3']);
      await page.click('#nav3 .navbtn');
      assert.deepEqual(await open(), []);
      await page.click('#nav2 .navbtn');
      await page.click('#conteudo', { position: { x: 5, y: 5 } });
      assert.deepEqual(await open(), []);
    } finally {
      await page.close();
    }
  });

  test('a link opens its screen with its label as the title and closes the panel', async () => {
    const page = await signedIn('admin', ADMIN_PASSWORD);
    try {
      await page.click('#nav5 .navbtn');
      await page.locator('#nav5 .link', { hasText: 'Lojas, Estoques e Caixas' }).click();
      assert.deepEqual(await storage(page, 'mv_last_view'), { k: 'estrutura', titulo: 'Lojas, Estoques e Caixas' });
      assert.deepEqual(await page.$$eval('#nav .navitem.open', (is) => is.length), 0);
    } finally {
      await page.close();
    }
  });
});

describe('the screens\' registrations', () => {
  // One administrator's page, reloaded for each case: a reload starts the
  // page's scripts, and so the registrations, afresh.
  let page;
  before(async () => { page = await signedIn('admin', ADMIN_PASSWORD); });
  after(async () => { await page?.close(); });
  async function reloaded() {
    await page.reload();
    await waitForApp(page);
  }

  // The permission each menu key needs from a user who is not an
  // administrator; the keys left out are for administrators only.
  const KEY_PERMISSIONS = {
    business: 'dashboard', produtos: 'produtos_ver', clientes: 'clientes_ver', vendedores: 'clientes_ver',
    fornecedores: 'fornecedores_ver', empresa: 'empresa_editar', usuarios: 'usuarios_administrar',
    estoque: 'produtos_ver', financeiro: 'financeiro_ver', pagar: 'financeiro_ver', receber: 'financeiro_ver',
    vencidas: 'financeiro_ver', formas: 'configuracoes_editar', config: 'configuracoes_editar',
    relcad: 'relatorios_ver', pedidos: 'vendas_ver', orcamentos: 'vendas_ver', pdv: 'pdv_vender',
    caixa: 'caixa_ver', histcaixa: 'caixa_ver', relvendas: 'relatorios_ver', tabela: 'produtos_ver',
    pedcompra: 'compras_criar', compras: 'compras_criar', histcompras: 'compras_ver', relestoque: 'relatorios_ver',
    inventario: 'estoque_ajustar', critico: 'produtos_ver', lotes: 'produtos_ver', patrimonio: 'produtos_ver',
    controllotes: 'produtos_ver', transferencia: 'estoque_transferir', fluxo: 'financeiro_ver',
    relfinanceiro: 'relatorios_ver', estrutura: 'empresa_editar', diagnostico: 'relatorios_ver',
    atividades: 'atividades_ver', backupseg: 'backup_administrar', backup: 'backup_administrar',
    resetdados: 'empresa_editar',
  };

  test('give the permission map, every menu key a screen, and no problem', async () => {
    await reloaded();
    assert.deepEqual(await page.evaluate(() => V28_KEY_PERM), KEY_PERMISSIONS);
    assert.deepEqual(await page.evaluate(() => mvConferirTelas()), []);
    // The screens of this version registered their own keys.
    assert.deepEqual(await page.evaluate(() => ['pdv', 'caixa', 'histcaixa', 'produtos', 'clientes', 'vendedores',
      'empresa']
      .map((k) => {
        const t = mvTelaDaChave(k);
        return [k, t.funcao, t.titulo, t.prevista];
      })), [['pdv', 'pdv', 'Frente de Caixa', false], ['caixa', 'caixa', 'Caixa', false],
      ['histcaixa', 'historicoCaixas', 'Histórico de Caixas', false], ['produtos', 'produtos', 'Produtos', false],
      ['clientes', 'clientes', 'Clientes', false], ['vendedores', 'vendedores', 'Vendedores', false],
      ['empresa', 'empresa', 'Empresa', true]]);
  });

  // A screen file that comes later registers itself: what it may do, what is
  // reported as a problem, and which registration the key then has
  // ([function, planned]).
  const registrations = [
    { name: 'a screen of a planned key, with its function and permission, takes the key over',
      register: { funcao: 'empresa', titulo: 'Empresa', chaves: { empresa: 'empresa_editar' } },
      problems: [], inForce: ['empresa', false] },
    { name: 'a screen of a planned key under another function is a problem',
      register: { funcao: 'telaEmpresa', titulo: 'Empresa', chaves: { empresa: 'empresa_editar' } },
      problems: ['A chave "empresa" da tela telaEmpresa (permissão empresa_editar) não confere com a tela ' +
        'prevista empresa (permissão empresa_editar).'],
      inForce: ['telaEmpresa', false] },
    { name: 'a screen of a planned key that asks another permission is a problem',
      register: { funcao: 'empresa', titulo: 'Empresa', chaves: { empresa: 'usuarios_administrar' } },
      problems: ['A chave "empresa" da tela empresa (permissão usuarios_administrar) não confere com a tela ' +
        'prevista empresa (permissão empresa_editar).'],
      inForce: ['empresa', false] },
    { name: 'a second screen for a key a screen of this version has is a problem, and the first stays',
      register: { funcao: 'outroPdv', titulo: 'Outro', chaves: { pdv: 'pdv_vender' } },
      problems: ['A chave "pdv" foi registrada duas vezes: tela pdv e tela outroPdv.'],
      inForce: ['pdv', false] },
    { name: 'a screen whose function is missing is a problem',
      register: { funcao: 'telaQueFalta', titulo: 'Nova', chaves: { novatela: null } }, defines: false,
      problems: ['A tela da chave "novatela" não define a função telaQueFalta.'],
      inForce: ['telaQueFalta', false] },
    { name: 'a registration without keys is a problem',
      register: { funcao: 'semChaves', titulo: 'Nada' },
      problems: ['Registro de tela sem funcao ou sem chaves: {"funcao":"semChaves","titulo":"Nada"}'] },
  ];
  for (const { name, register, problems, inForce, defines = true } of registrations) {
    test(name, async () => {
      await reloaded();
      const found = await page.evaluate(([r, d]) => {
        if (d) window[r.funcao] = window[r.funcao] || (() => {});
        registrarTela(r);
        return mvConferirTelas();
      }, [register, defines]);
      assert.deepEqual(found, problems);
      if (inForce) {
        const key = Object.keys(register.chaves)[0];
        assert.deepEqual(await page.evaluate((k) => [mvTelaDaChave(k).funcao, mvTelaDaChave(k).prevista], key),
          inForce);
      }
    });
  }
});

describe('abrir', () => {
  test('a key missing from the table shows "Módulo não mapeado" and is still stored as the last view', async () => {
    const page = await signedIn('admin', ADMIN_PASSWORD);
    try {
      await page.evaluate(() => abrir('naoexiste', 'Tela <b>X</b>'));
      assert.equal(await page.textContent('#conteudo .notice'), 'Módulo não mapeado: Tela <b>X</b>');
      assert.deepEqual(await storage(page, 'mv_last_view'), { k: 'naoexiste', titulo: 'Tela <b>X</b>' });
    } finally {
      await page.close();
    }
  });

  test('passes the title to the screen (its own when none is given), the key too for financeiro, nothing to the dashboard', async () => {
    const page = await signedIn('admin', ADMIN_PASSWORD);
    try {
      const calls = await page.evaluate(() => {
        const seen = [];
        window.financeiro = (...args) => { seen.push(['financeiro', ...args]); };
        window.dashboard = (...args) => { seen.push(['dashboard', ...args]); };
        window.historicoCaixas = (...args) => { seen.push(['historicoCaixas', ...args]); };
        abrir('vencidas', 'Contas vencidas');
        abrir('dashboard', 'Visão Geral');
        abrir('histcaixa', 'Histórico de caixas');
        abrir('histcaixa');
        return seen;
      });
      assert.deepEqual(calls, [
        ['financeiro', 'Contas vencidas', 'vencidas'],
        ['dashboard'],
        ['historicoCaixas', 'Histórico de caixas'],
        // Without a title, the one the screen registered.
        ['historicoCaixas', 'Histórico de Caixas'],
      ]);
    } finally {
      await page.close();
    }
  });

  test('a screen that fails while it starts leaves its escaped message as a notice', async () => {
    const page = await signedIn('admin', ADMIN_PASSWORD);
    try {
      await page.evaluate(() => {
        window.produtos = () => { throw new Error('<quebrou>'); };
        window.clientes = async () => { throw new Error('falhou depois'); };
      });
      await page.evaluate(() => abrir('produtos', 'Produtos'));
      assert.equal(await page.innerHTML('#conteudo'), '<div class="notice">&lt;quebrou&gt;</div>');
      await page.evaluate(() => abrir('clientes', 'Clientes'));
      assert.equal(await page.textContent('#conteudo .notice'), 'falhou depois');
    } finally {
      await page.close();
    }
  });

  test('a screen that fails after another was opened leaves that one on display', async () => {
    const page = await signedIn('admin', ADMIN_PASSWORD);
    try {
      const shown = await page.evaluate(async () => {
        let fail;
        window.produtos = () => new Promise((resolve, reject) => { fail = reject; });
        window.clientes = () => { conteudo.innerHTML = '<p id="clientes">Clientes</p>'; };
        const slow = abrir('produtos', 'Produtos');
        abrir('clientes', 'Clientes');
        fail(new Error('tarde demais'));
        await slow;
        return conteudo.innerHTML;
      });
      assert.equal(shown, '<p id="clientes">Clientes</p>');
    } finally {
      await page.close();
    }
  });

  test('names every object has (constructor, toString) are not screen keys', async () => {
    const page = await signedIn('admin', ADMIN_PASSWORD);
    try {
      const answers = await page.evaluate(() => ['constructor', 'toString'].map((k) => {
        abrir(k, 'Tela ' + k);
        return conteudo.textContent;
      }));
      assert.deepEqual(answers, ['Módulo não mapeado: Tela constructor', 'Módulo não mapeado: Tela toString']);
    } finally {
      await page.close();
    }
  });
});
