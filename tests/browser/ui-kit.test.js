// The shared helpers, run inside the real page: a table of cases each, then
// the modal window and table filtering on the page itself.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from './lib/browser.js';
import { startService } from './lib/system.js';
import { NBSP } from './lib/client.js';


let service;
let browser;
let page;

before(async () => {
  // The service serves the same page; these helpers need no session.
  service = await startService({ demo: false });
  browser = await launchBrowser();
  page = await browser.newPage();
  await page.goto(`${service.url}/app/`);
});

after(async () => {
  await browser?.close();
  await service?.dispose();
});

// Runs `fn(...args)` in the page, where fn is the name of a global function.
function run(fn, ...args) {
  return page.evaluate(([name, list]) => window[name](...list), [fn, args]);
}

describe('formatting helpers', () => {
  const cases = [
    ['esc', [`a&b<c>d"e'f`], 'a&amp;b&lt;c&gt;d&quot;e&#39;f'],
    ['esc', [null], ''],
    ['esc', [undefined], ''],
    ['esc', [0], '0'],
    ['esc', [false], 'false'],
    ['moneyBR', [''], `R$${NBSP}0,00`],
    ['moneyBR', [null], `R$${NBSP}0,00`],
    ['moneyBR', [0], `R$${NBSP}0,00`],
    ['moneyBR', [undefined], `R$${NBSP}0,00`],
    ['moneyBR', [1234.5], `R$${NBSP}1.234,50`],
    ['moneyBR', ['1234.5'], `R$${NBSP}1.234,50`],
    ['moneyBR', [1234567.891], `R$${NBSP}1.234.567,89`],
    ['moneyBR', [-3.2], `-R$${NBSP}3,20`],
    ['moneyBR', ['abc'], `R$${NBSP}0,00`],
  ];
  for (const [fn, args, expected] of cases) {
    test(`${fn}(${args.map((a) => JSON.stringify(a)).join(', ')})`, async () => {
      assert.equal(await run(fn, ...args), expected);
    });
  }
});

describe('opt', () => {
  const records = [
    { id: 1, nome: 'Loja <Centro>' },
    { id: 2, razao_social: 'Fornecedor SA' },
    { id: 3, descricao: 'Depósito' },
    { id: 4, usuario: 'caixa' },
    { id: 5 },
    { id: 6, nome: '', razao_social: 'Segunda opção' },
  ];
  const cases = [
    { name: 'labels from the first non-empty name field, escaped; "ID n" when none', args: [records, null],
      expected: '<option value="1">Loja &lt;Centro&gt;</option><option value="2">Fornecedor SA</option>' +
        '<option value="3">Depósito</option><option value="4">caixa</option><option value="5">ID 5</option>' +
        '<option value="6">Segunda opção</option>' },
    { name: 'selects by id compared as text, after the empty choice', args: [records.slice(0, 2), '2', 'Todas'],
      expected: '<option value="">Todas</option><option value="1">Loja &lt;Centro&gt;</option>' +
        '<option value="2" selected="">Fornecedor SA</option>' },
    { name: 'an empty list with an empty label', args: [[], 1, ''], expected: '<option value=""></option>' },
  ];
  for (const { name, args, expected } of cases) {
    test(name, async () => {
      // Parsed by the browser, as a screen's select would be.
      const html = await page.evaluate((a) => {
        const s = document.createElement('select');
        s.innerHTML = opt(...a);
        return s.innerHTML;
      }, args);
      assert.equal(html, expected);
    });
  }
});

describe('ativosOferecidos', () => {
  const lista = [
    { id: 1, nome: 'Ana', ativo: true },
    { id: 2, nome: 'Bruno', ativo: false },
    { id: 3, nome: 'Carla' },
  ];
  const cases = [
    { name: 'a new record: the active ones, a record without ativo counted active', args: [lista, null],
      expected: [[1, 'Ana'], [3, 'Carla']] },
    { name: 'the record\'s own inactive one stays, in its place, its id compared as text', args: [lista, '2'],
      expected: [[1, 'Ana'], [2, 'Bruno'], [3, 'Carla']] },
    { name: 'the record\'s own one missing from the list is added last with the name given', args: [lista, 7, 'Gil'],
      expected: [[1, 'Ana'], [3, 'Carla'], [7, 'Gil']] },
    { name: 'an empty id is no link', args: [lista, '', 'Gil'], expected: [[1, 'Ana'], [3, 'Carla']] },
    { name: 'no list (a refused read) still offers the record\'s own', args: [null, 4, 'Dora'], expected: [[4, 'Dora']] },
  ];
  for (const { name, args, expected } of cases) {
    test(name, async () => {
      const got = await run('ativosOferecidos', ...args);
      assert.deepEqual(got.map((r) => [r.id, r.nome]), expected);
    });
  }
});

describe('mvDobra', () => {
  const cases = [
    ['Café', 'cafe'],
    ['AÇÃO', 'acao'],
    ['Pão de Queijo', 'pao de queijo'],
    ['ÀÉÎÕÜ ñ', 'aeiou n'],
    ['cafe\u0301', 'cafe'],
    [null, ''],
    [7891000, '7891000'],
  ];
  for (const [text, folded] of cases) {
    test(`${JSON.stringify(text)} is searched as ${JSON.stringify(folded)}`, async () => {
      assert.equal(await run('mvDobra', text), folded);
    });
  }
});

describe('head', () => {
  const cases = [
    { name: 'names the selected unit, matched loosely', unidades: [{ id: 1, nome: 'A' }, { id: 2, nome: 'B & C' }], id: '2',
      expected: '<div class="titlebar"><h1>Título &lt;1&gt;</h1><div class="titleunit">Unidade: B &amp; C</div></div>' },
    { name: 'says "Unidade: " and nothing more while there are no units', unidades: [], id: 1,
      expected: '<div class="titlebar"><h1>Título &lt;1&gt;</h1><div class="titleunit">Unidade: </div></div>' },
  ];
  for (const { name, unidades: list, id, expected } of cases) {
    test(name, async () => {
      const html = await page.evaluate(([l, u]) => { unidades = l; unidadeId = u; return head('Título <1>'); }, [list, id]);
      assert.equal(html, expected);
    });
  }
});

describe('tables', () => {
  test('negTable escapes the labels and keeps the cells as given; no rows gives an empty body', async () => {
    const html = await run('negTable', ['A<', 'B'], [['<b>1</b>', 'x']]);
    assert.equal(html, '<div class="mv-tablewrap"><table class="neg-table"><thead><tr><th>A&lt;</th><th>B</th></tr>' +
      '</thead><tbody><tr><td><b>1</b></td><td>x</td></tr></tbody></table></div>');
    assert.match(await run('negTable', ['A']), /<tbody><\/tbody>/);
  });

  const filters = [
    { text: 'ARROZ', visible: ['Arroz 5 kg'] },
    { text: 'kg', visible: ['Arroz 5 kg', 'Feijão 1 kg'] },
    { text: '', visible: ['Arroz 5 kg', 'Feijão 1 kg', 'Café'] },
    { text: 'produto', visible: [] },
    { text: 'marcado', visible: [] },
    { text: 'cafe', visible: ['Café'] },
    { text: 'FEIJAO', visible: ['Feijão 1 kg'] },
    { text: 'café', visible: ['Café'] },
  ];
  for (const { text, visible } of filters) {
    test(`filtra "${text}" shows ${visible.length ? visible.join(', ') : 'no data row'} and always the header`, async () => {
      const shown = await page.evaluate((t) => {
        // Text the user cannot see is not searched (the table must be on
        // display for the browser to know what is seen).
        mostrar('app');
        conteudo.innerHTML = negTable(['Produto'], [['Arroz 5 kg'], ['Feijão 1 kg'], ['Café<span class="hidden">marcado</span>']]);
        document.querySelector('#conteudo table').id = 'tabTeste';
        filtra('cafe', 'tabTeste');
        filtra(t, 'tabTeste');
        return Array.from(document.querySelectorAll('#tabTeste tr'))
          .filter((r) => r.style.display !== 'none')
          .map((r) => r.cells[0].firstChild.textContent);
      }, text);
      assert.deepEqual(shown, ['Produto', ...visible]);
    });
  }
});

describe('the modal window', () => {
  test('a second modal replaces the first; closing with none open does nothing', async () => {
    const state = await page.evaluate(() => {
      openModal('Primeiro <1>', '<p>um</p>', '<button class="btn">Cancelar</button>');
      const first = document.querySelector('#mv-modal-v28 .mv-v28-modal').innerHTML;
      mvModal('<p id="segundo">dois</p>');
      const count = document.querySelectorAll('#mv-modal-v28').length;
      const second = !!document.getElementById('segundo');
      closeModal();
      const after = document.getElementById('mv-modal-v28');
      closeModal();
      return { first, count, second, after };
    });
    assert.equal(state.first, '<button type="button" class="mv-v28-x" onclick="mvCloseModal()" aria-label="Fechar">×</button>' +
      '<h2>Primeiro &lt;1&gt;</h2><p>um</p><div class="modalfoot"><button class="btn">Cancelar</button></div>');
    assert.deepEqual(state, { ...state, count: 1, second: true, after: null });
  });

  test('only its own close button closes it: not the backdrop, not Escape', async () => {
    await page.evaluate(() => mvModal('<p>fica</p>'));
    await page.mouse.click(5, 5);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#mv-modal-v28').count(), 1);
    assert.equal(await page.getAttribute('#mv-modal-v28', 'class'), 'mv-v28-modalback');
    await page.click('.mv-v28-x');
    assert.equal(await page.locator('#mv-modal-v28').count(), 0);
  });
});
