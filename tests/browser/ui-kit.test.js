// The shared helpers, run inside the real page: a table of cases each (numbers
// read and shown the Brazilian way among them), then the modal window and
// table filtering on the page itself.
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

describe('numbers typed the Brazilian way', () => {
  // What a field may hold and the number it reads as; null is an empty field,
  // NaN a text that is no number.
  const cases = [
    ['3,99', 3.99],
    ['1.234,56', 1234.56],
    ['1234.56', 1234.56],
    ['0,125', 0.125],
    ['1.234', 1234],
    ['0.125', 0.125],
    ['1.5', 1.5],
    ['12.5', 12.5],
    ['1234.567', 1234.567],
    ['12.345.678,9', 12345678.9],
    ['1.000.000', 1000000],
    ['1234,5', 1234.5],
    ['007,50', 7.5],
    ['42', 42],
    ['  3,99\t', 3.99],
    ['', null],
    ['   ', null],
    ['3,9,9', NaN],
    ['abc', NaN],
    ['1.2.3', NaN],
    ['1,2.3', NaN],
    ['1.23,4', NaN],
    ['1.234.5', NaN],
    ['0.123.456', NaN],
    ['1234.567.890', NaN],
    ['3,99a', NaN],
    ['1e3', NaN],
    ['R$ 3,99', NaN],
    ['1 234,56', NaN],
    [',5', NaN],
    ['3,', NaN],
    ['.5', NaN],
    ['1.', NaN],
    ['+3', NaN],
    ['-3,99', NaN],
  ];
  for (const [text, number] of cases) {
    test(`${JSON.stringify(text)} reads as ${number}`, async () => {
      assert.equal(await run('mvNumeroDeTexto', text, false), number);
    });
  }

  const signed = [
    ['-3,99', -3.99],
    ['-1.234,56', -1234.56],
    ['-0,5', -0.5],
    ['-0', 0],
    ['3,99', 3.99],
    ['--3', NaN],
    ['- 3', NaN],
    ['3-', NaN],
    ['-', NaN],
  ];
  for (const [text, number] of signed) {
    test(`${JSON.stringify(text)} reads as ${number} where a minus is allowed`, async () => {
      assert.equal(await run('mvNumeroDeTexto', text, true), number);
    });
  }

  // A value and its kind of field, the text the field shows, read back as the value.
  const shown = [
    [3.99, 'preco', '3,99'],
    [1234.5, 'moeda', '1.234,50'],
    [1234.5, 'preco', '1.234,50'],
    [0.125, 'preco', '0,125'],
    [18.9, 'preco', '18,90'],
    [0, 'moeda', '0,00'],
    [-3.2, 'moeda', '-3,20'],
    [1.5, 'quantidade', '1,5'],
    [0.125, 'quantidade', '0,125'],
    [2, 'quantidade', '2'],
    [1234567.891, 'quantidade', '1.234.567,891'],
    [36, 'inteiro', '36'],
    [1000, 'inteiro', '1.000'],
    [2.5, 'decimal', '2,5'],
    [0.033, 'decimal', '0,033'],
    [123456, 'decimal', '123.456'],
  ];
  for (const [value, kind, text] of shown) {
    test(`${value} as ${kind} shows as ${JSON.stringify(text)} and reads back`, async () => {
      assert.equal(await run('mvNumeroBR', value, kind), text);
      assert.equal(await run('mvNumeroDeTexto', text, true), value);
    });
  }

  test('a value given as text, a sum with a binary remainder, minus zero and nothing at all', async () => {
    assert.deepEqual(await page.evaluate(() => [mvNumeroBR('18.9', 'moeda'), mvNumeroBR(0.1 + 0.2, 'decimal'),
      mvNumeroBR(-0.001, 'moeda'), mvNumeroBR(null, 'moeda'), mvNumeroBR(undefined, 'moeda'), mvNumeroBR('', 'moeda'),
      mvNumeroBR('abc', 'moeda')]), ['18,90', '0,3', '0,00', '', '', '', '']);
  });

  test('the field: a text input for decimals with its value shown, its attributes kept, escaped', async () => {
    const html = await page.evaluate(() => {
      const box = document.createElement('div');
      box.innerHTML = mvCampoNumero('campo"1', 1234.5, 'moeda', ' placeholder="Preço" readonly');
      return box.innerHTML;
    });
    assert.equal(html, '<input id="campo&quot;1" type="text" inputmode="decimal" autocomplete="off" class="mv-numero" ' +
      'value="1.234,50" placeholder="Preço" readonly="">');
    assert.equal(await run('mvCampoNumero', 'q', null, 'quantidade'),
      '<input id="q" type="text" inputmode="decimal" autocomplete="off" class="mv-numero" value="">');
  });

  test('the reader: the number; empty as the caller says; a refusal marked at the field until typed into', async () => {
    await page.evaluate(() => {
      const box = document.createElement('div');
      box.id = 'caixaNumero';
      box.innerHTML = '<label for="nt">Valor</label>' + mvCampoNumero('nt', '', 'moeda') + '<span id="depois"></span>';
      document.body.appendChild(box);
    });
    const read = (text, opcoes) => page.evaluate(([t, o]) => {
      const f = document.getElementById('nt');
      f.value = t;
      const n = mvLeNumero('nt', o);
      const msg = document.getElementById('nt_invalido');
      return [n, msg ? msg.textContent : null, f.getAttribute('aria-invalid'), f.nextElementSibling.id];
    }, [text, opcoes]);
    try {
      const none = [null, null, 'depois'];
      assert.deepEqual(await read('1.234,56'), [1234.56, ...none]);
      assert.deepEqual(await read('-5'), [-5, ...none]);
      assert.deepEqual(await read(''), [0, ...none]);
      assert.deepEqual(await read(' ', { vazio: 1 }), [1, ...none]);
      assert.deepEqual(await read('', { vazio: NaN }), [NaN, ...none]);
      assert.deepEqual(await read('3,9,9', { silencioso: true }), [null, ...none]);
      const marked = [null, 'Número inválido: use 3,99 ou 1.234,56', 'true', 'nt_invalido'];
      assert.deepEqual(await read('3,9,9'), marked);
      // Read again, still one message.
      assert.deepEqual(await read('abc', { vazio: 7 }), marked);
      assert.equal(await page.locator('#caixaNumero .mv-numero-msg').count(), 1);
      assert.equal(await page.getAttribute('#nt', 'aria-describedby'), 'nt_invalido');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'nt');
      assert.deepEqual(await page.evaluate(() => [mvCampoRecusado('caixaNumero').id, mvCampoRecusado().id,
        mvCampoRecusado('naoExiste'), mvCampoRecusado(document.querySelector('#caixaNumero label'))]), ['nt', 'nt', null, null]);
      // A silent reading leaves the mark as it is; a key typed takes it away.
      assert.deepEqual(await read('1,5', { silencioso: true }), [1.5, ...marked.slice(1)]);
      await page.locator('#nt').press('0');
      assert.deepEqual(await page.evaluate(() => [document.getElementById('nt').value, !!document.getElementById('nt_invalido'),
        document.getElementById('nt').getAttribute('aria-invalid'), document.getElementById('nt').className]),
      ['1,50', false, null, 'mv-numero']);
      // A good reading after a refusal clears it as well.
      assert.deepEqual(await read('x'), marked);
      assert.deepEqual(await read('2'), [2, ...none]);
      assert.equal(await page.evaluate(() => mvCampoRecusado('caixaNumero')), null);
      assert.deepEqual(await page.evaluate(() => { mvPoeNumero('nt', 28.35, 'moeda'); return mvLeNumero('nt'); }), 28.35);
      assert.equal(await page.inputValue('#nt'), '28,35');
      // No field (a form closed meanwhile) reads as empty.
      assert.equal(await page.evaluate(() => mvLeNumero('naoExiste', { vazio: 3 })), 3);
    } finally {
      await page.evaluate(() => document.getElementById('caixaNumero').remove());
    }
  });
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
