// Barcodes and price labels in the browser, against the real agent and
// service. The bars drawn in the page are read back as modules and compared
// with module strings worked out by hand from the EAN-13 and Code 128 tables,
// and decoded by a reader written here from those tables alone; then the
// single and batch label views, printed with the browser's print stubbed.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { saveScreenshot } from './lib/browser.js';
import { asAdmin, freshPage, NBSP, signIn, until } from './lib/client.js';
import { systemWithBrowser } from './lib/fixture.js';
import { ADMIN_PASSWORD } from './lib/system.js';

const brl = (text) => `R$${NBSP}${text}`;

const sys = systemWithBrowser();
let page;
const dialogs = [];

let signingIn = null;

// One signed-in page for the file, made by the first suite that needs it
// (after the fixture's own hook has started the system).
function signedInPage() {
  signingIn ??= (async () => {
    page = await freshPage(sys.browser);
    page.on('dialog', (d) => { dialogs.push(d.message()); d.accept(); });
    await signIn(page, 'admin', ADMIN_PASSWORD);
  })();
  return signingIn;
}

after(async () => {
  await page?.close();
});

// ---------------------------------------------------------------------------
// A reader of our own, from the standards' tables.

// EAN-13 set L per digit; set G is set R read backwards, set R is L inverted.
const EAN_L = ['0001101', '0011001', '0010011', '0111101', '0100011', '0110001', '0101111', '0111011', '0110111', '0001011'];
const EAN_FIRST_DIGIT = { LLLLLL: 0, LLGLGG: 1, LLGGLG: 2, LLGGGL: 3, LGLLGG: 4, LGGLLG: 5, LGGGLL: 6, LGLGLG: 7, LGLGGL: 8, LGGLGL: 9 };
const invert = (s) => s.replace(/./g, (c) => (c === '1' ? '0' : '1'));
const EAN_R = EAN_L.map(invert);
const EAN_G = EAN_R.map((s) => s.split('').reverse().join(''));

// Code 128: bar, space, bar, space, bar, space widths of values 0 to 105; the
// stop has a seventh element.
const C128 = [
  '212222', '222122', '222221', '121223', '121322', '131222', '122213', '122312', '132212', '221213',
  '221312', '231212', '112232', '122132', '122231', '113222', '123122', '123221', '223211', '221132',
  '221231', '213212', '223112', '312131', '311222', '321122', '321221', '312212', '322112', '322211',
  '212123', '212321', '232121', '111323', '131123', '131321', '112313', '132113', '132311', '211313',
  '231113', '231311', '112133', '112331', '132131', '113123', '113321', '133121', '313121', '211331',
  '231131', '213113', '213311', '213131', '311123', '311321', '331121', '312113', '312311', '332111',
  '314111', '221411', '431111', '111224', '111422', '121124', '121421', '141122', '141221', '112214',
  '112412', '122114', '122411', '142112', '142211', '241211', '221114', '413111', '241112', '134111',
  '111242', '121142', '121241', '114212', '124112', '124211', '411212', '421112', '421211', '212141',
  '214121', '412121', '111143', '111341', '131141', '114113', '114311', '411113', '411311', '113141',
  '114131', '311141', '411131', '211412', '211214', '211232'];
const C128_STOP = '2331112';

// Widths of the runs of a module string, which starts with a bar.
function runWidths(modules) {
  return modules.match(/1+|0+/g).map((run) => String(run.length));
}

function decodeEan13(modules) {
  assert.equal(modules.length, 95, 'an EAN-13 has 95 modules');
  assert.equal(modules.slice(0, 3), '101', 'start guard');
  assert.equal(modules.slice(45, 50), '01010', 'centre guard');
  assert.equal(modules.slice(92), '101', 'end guard');
  let parity = '';
  let digits = '';
  for (let i = 0; i < 6; i++) {
    const s = modules.slice(3 + 7 * i, 10 + 7 * i);
    if (EAN_L.includes(s)) { parity += 'L'; digits += EAN_L.indexOf(s); } else {
      assert.ok(EAN_G.includes(s), `left digit ${i + 1}: ${s} is in neither set L nor set G`);
      parity += 'G';
      digits += EAN_G.indexOf(s);
    }
  }
  for (let i = 0; i < 6; i++) {
    const s = modules.slice(50 + 7 * i, 57 + 7 * i);
    assert.ok(EAN_R.includes(s), `right digit ${i + 1}: ${s} is not in set R`);
    digits += EAN_R.indexOf(s);
  }
  assert.ok(parity in EAN_FIRST_DIGIT, `parity ${parity} names no first digit`);
  const code = EAN_FIRST_DIGIT[parity] + digits;
  const sum = [...code.slice(0, 12)].reduce((s, d, i) => s + Number(d) * (i % 2 ? 3 : 1), 0);
  assert.equal((sum + Number(code[12])) % 10, 0, `check digit of ${code}`);
  return code;
}

// Symbol values and text of a Code 128 (code sets B and C, the ones labels use).
function decodeCode128(modules) {
  const widths = runWidths(modules);
  assert.equal(widths.slice(-7).join(''), C128_STOP, 'stop pattern');
  const body = widths.slice(0, -7);
  assert.equal(body.length % 6, 0, 'whole symbols before the stop');
  const values = [];
  for (let i = 0; i < body.length; i += 6) {
    const v = C128.indexOf(body.slice(i, i + 6).join(''));
    assert.notEqual(v, -1, `symbol ${i / 6}: widths ${body.slice(i, i + 6).join('')} are no Code 128 symbol`);
    values.push(v);
  }
  const check = values.at(-1);
  const sum = values.slice(0, -1).reduce((s, v, i) => s + v * Math.max(i, 1), 0);
  assert.equal(sum % 103, check, 'check character');
  let set = { 104: 'B', 105: 'C' }[values[0]];
  assert.ok(set, `start ${values[0]} is neither Start B nor Start C`);
  let text = '';
  for (const v of values.slice(1, -1)) {
    if (set === 'B' && v === 99) set = 'C';
    else if (set === 'C' && v === 100) set = 'B';
    else if (set === 'B') text += String.fromCharCode(v + 32);
    else { assert.ok(v < 100, `value ${v} in code set C`); text += String(v).padStart(2, '0'); }
  }
  return { values, text };
}

// Draws the code in the page and reads back what was drawn: the symbology it
// says, the dark rectangles as modules from the first bar to the last, the
// quiet zones around them, the bars' heights and the text under them.
async function drawn(code, options = { modulo: 2, altura: 60 }) {
  return page.evaluate(([c, o]) => {
    const box = document.createElement('div');
    box.innerHTML = mvBarcodeSvg(c, o);
    document.body.appendChild(box);
    try {
      const svg = box.querySelector('svg');
      if (!svg) return { markup: box.innerHTML, text: box.textContent, svg: false };
      const m = o.modulo;
      const bars = Array.from(svg.querySelectorAll('rect'))
        .filter((r) => getComputedStyle(r).fill === 'rgb(0, 0, 0)')
        .map((r) => ({ x: Number(r.getAttribute('x')), w: Number(r.getAttribute('width')), h: Number(r.getAttribute('height')) }))
        .sort((a, b) => a.x - b.x);
      const whole = bars.every((b) => Number.isInteger(b.x / m) && Number.isInteger(b.w / m));
      const first = bars[0].x / m;
      const end = (bars.at(-1).x + bars.at(-1).w) / m;
      const cells = Array(end - first).fill('0');
      for (const b of bars) for (let i = b.x / m; i < (b.x + b.w) / m; i++) cells[i - first] = '1';
      const width = Number(svg.getAttribute('width'));
      const lowestBar = Math.min(...bars.map((b) => b.h));
      const texts = Array.from(svg.querySelectorAll('text'));
      return {
        svg: true,
        symbology: svg.dataset.simbologia,
        crisp: svg.getAttribute('shape-rendering'),
        whole,
        modules: cells.join(''),
        quiet: [first, width / m - end],
        heights: [...new Set(bars.map((b) => b.h))].sort((a, b) => a - b),
        text: texts.map((t) => t.textContent).join(''),
        textBelowBars: texts.every((t) => t.getBBox().y >= lowestBar),
      };
    } finally {
      box.remove();
    }
  }, [code, options]);
}

function decode(read) {
  if (read.symbology === 'EAN-13') return { text: decodeEan13(read.modules) };
  return decodeCode128(read.modules);
}

// ---------------------------------------------------------------------------

describe('barcodes', () => {
  before(signedInPage);

  // Module strings worked out by hand from the tables of the standards.
  const exact = [
    {
      // EAN-13: check digit 4·1+0·3+0·1+6·3+3·1+8·3+1·1+3·3+3·1+3·3+9·1+3·3 = 89 → 1.
      // First digit 4 gives the left half the parities L G L L G G.
      code: '4006381333931', symbology: 'EAN-13', quiet: [11, 7],
      modules: '101' +
        '0001101' + '0100111' + '0101111' + '0111101' + '0001001' + '0110011' + // 0L 0G 6L 3L 8G 1G
        '01010' +
        '1000010' + '1000010' + '1000010' + '1110100' + '1000010' + '1100110' + // 3R 3R 3R 9R 3R 1R
        '101',
    },
    {
      // Code 128: Start B (104), "P" (80 − 32 = 48), then the four digits at the
      // end in code set C: Code C (99), "00" (0), "01" (1).
      // Check: 104 + 48·1 + 99·2 + 0·3 + 1·4 = 354 = 3·103 + 45 → 45.
      code: 'P0001', symbology: 'CODE128', quiet: [10, 10],
      modules: '11010010000' + // Start B   211214
        '11101110110' + //        P (48)    313121
        '10111011110' + //        Code C    113141
        '11011001100' + //        00        212222
        '11001101100' + //        01        222122
        '10111011000' + //        check 45  113123
        '1100011101011', //       stop      2331112
    },
    {
      // Code 128, all in code set C: Start C (105), 12, 34, 56, 78.
      // Check: 105 + 12·1 + 34·2 + 56·3 + 78·4 = 665 = 6·103 + 47 → 47.
      code: '12345678', symbology: 'CODE128', quiet: [10, 10],
      modules: '11010011100' + // Start C   211232
        '10110011100' + //        12        112232
        '10001011000' + //        34        131123
        '11100010110' + //        56        331121
        '11000010100' + //        78        241112
        '10001110110' + //        check 47  133121
        '1100011101011', //       stop
    },
  ];
  for (const { code, symbology, quiet, modules } of exact) {
    test(`"${code}" is drawn as ${symbology}, module by module`, async () => {
      const read = await drawn(code);
      assert.equal(read.symbology, symbology);
      assert.equal(read.modules, modules);
      assert.deepEqual(read.quiet, quiet);
      assert.equal(read.whole, true, 'every bar starts and ends on a whole module');
      assert.equal(read.crisp, 'crispEdges');
      assert.equal(read.text, code);
      assert.equal(read.textBelowBars, true);
    });
  }

  // Symbol values worked out by hand; the reader above turns the drawn bars
  // back into values and text. Code set C takes runs of four digits or more
  // (an odd run leaves one digit in code set B); anything not a valid EAN-13
  // is a Code 128.
  const decoded = [
    { code: '7891000000007', symbology: 'EAN-13' }, // 7+8·3+9+1·3 = 43 → check 7
    { code: '0123456789012', symbology: 'EAN-13' }, // first digit 0: the left half all in set L
    // Check digit wrong (2 instead of 1): six pairs, then Code B (100) and "2" (18).
    // 105 + 40 + 6·2 + 38·3 + 13·4 + 33·5 + 93·6 + 100·7 + 18·8 = 1890 = 18·103 + 36.
    { code: '4006381333932', symbology: 'CODE128', values: [105, 40, 6, 38, 13, 33, 93, 100, 18, 36] },
    // Twelve digits are no EAN-13: 105 + 40 + 12 + 114 + 52 + 165 + 558 = 1046 = 10·103 + 16.
    { code: '400638133393', symbology: 'CODE128', values: [105, 40, 6, 38, 13, 33, 93, 16] },
    // The demo's barcodes: 78 91 00 00 00 00, Code B, "1" (17).
    // 105 + 78 + 91·2 + 100·7 + 17·8 = 1201 = 11·103 + 68.
    { code: '7891000000001', symbology: 'CODE128', values: [105, 78, 91, 0, 0, 0, 0, 100, 17, 68] },
    // A, B (33, 34); an odd run of five: "1" (17) in B, Code C, 23, 45; Code B, C, D (35, 36).
    // 104 + 33 + 34·2 + 17·3 + 99·4 + 23·5 + 45·6 + 100·7 + 35·8 + 36·9 = 2341 = 22·103 + 75.
    { code: 'AB12345CD', symbology: 'CODE128', values: [104, 33, 34, 17, 99, 23, 45, 100, 35, 36, 75] },
    // Two digits alone: Start C, 12; 105 + 12 = 117 = 103 + 14.
    { code: '12', symbology: 'CODE128', values: [105, 12, 14] },
    // Three digits stay in B: 104 + 17 + 18·2 + 19·3 = 214 = 2·103 + 8.
    { code: '123', symbology: 'CODE128', values: [104, 17, 18, 19, 8] },
    // Characters HTML would take for markup: " (2), & (6), < (28), > (30), ' (7).
    // 104 + 2 + 6·2 + 28·3 + 30·4 + 7·5 = 357 = 3·103 + 48.
    { code: '"&<>\'', symbology: 'CODE128', values: [104, 2, 6, 28, 30, 7, 48] },
  ];
  for (const { code, symbology, values } of decoded) {
    test(`the bars of "${code}" read back as ${symbology}${values ? ` ${values.join(' ')}` : ''}`, async () => {
      const read = await drawn(code, { modulo: 1, altura: 40 });
      assert.equal(read.symbology, symbology);
      const got = decode(read);
      assert.equal(got.text, code);
      if (values) assert.deepEqual(got.values, values);
      assert.equal(read.text, code, 'the text under the bars');
      assert.equal(read.whole, true);
    });
  }

  test('sizes: a whole number of pixels a module, the bars as high as asked, EAN guard bars longer', async () => {
    const cases = [
      { code: 'P0001', options: { modulo: 3, altura: 45 }, heights: [45] },
      { code: '4006381333931', options: { modulo: 1, altura: 30 }, longerGuards: true },
    ];
    for (const { code, options, heights, longerGuards } of cases) {
      const read = await drawn(code, options);
      assert.equal(read.whole, true, code);
      if (heights) assert.deepEqual(read.heights, heights, code);
      if (longerGuards) {
        assert.equal(read.heights.length, 2, code);
        assert.equal(read.heights[0], 30, code);
        assert.ok(read.heights[1] > 30, code);
      }
    }
    // A fraction of a pixel is rounded to whole ones, never drawn blurred.
    const halves = await page.evaluate(() => mvBarcodeSvg('P0001', { modulo: 1.4, altura: 20 }));
    assert.doesNotMatch(halves, /<rect[^>]* (x|width)="[^"]*\./);
  });

  const noBars = [
    { code: 'Café', markup: '<span class="mv-barcode-texto">Café</span>' },
    { code: 'A\tB', markup: '<span class="mv-barcode-texto">A\tB</span>' },
    { code: 'Pão <&>', markup: '<span class="mv-barcode-texto">Pão &lt;&amp;&gt;</span>' },
    { code: '', markup: '' },
    { code: null, markup: '' },
  ];
  for (const { code, markup } of noBars) {
    test(`${JSON.stringify(code)} draws no bars: ${markup ? 'its text alone' : 'nothing'}`, async () => {
      assert.equal(await page.evaluate((c) => mvBarcodeSvg(c, { modulo: 2, altura: 50 }), code), markup);
    });
  }
});

// ---------------------------------------------------------------------------

const screenExists = () => page.evaluate(() => typeof produtos === 'function');

// Loads the product list with a search text, as the list screen does when it
// is there; otherwise as its load would, through the page's own api.
async function listProducts(busca, inativos = false) {
  if (await screenExists()) {
    await page.evaluate(() => abrir('produtos', 'Produtos'));
    await page.getByPlaceholder('Buscar').waitFor();
    await page.getByPlaceholder('Buscar').fill(busca);
    // One load only, so no earlier one can redraw the screen after the test
    // has put something into it: ticking the box loads with the search typed.
    await page.evaluate(() => { _v28Produtos = []; });
    const box = page.getByLabel('Mostrar inativos');
    if ((await box.isChecked()) !== inativos) await box.click();
    else await page.getByRole('button', { name: 'Buscar', exact: true }).click();
  } else {
    await page.evaluate(async ([b, i]) => {
      _v28Produtos = await api(`/produtos-v28?unidade_id=1&busca=${encodeURIComponent(b)}&categoria=&mostrar_inativos=${i}`);
      conteudo.innerHTML = head('Produtos e Estoque') +
        '<div class="toolbar"><input id="etqBusca" placeholder="Buscar"></div><div id="etqLista"></div>';
      $id('etqBusca').value = b;
    }, [busca, inativos]);
  }
  await until(() => page.evaluate((b) => typeof _v28Produtos !== 'undefined' && Array.isArray(_v28Produtos) &&
    _v28Produtos.length > 0 && _v28Produtos.every((p) => JSON.stringify(p).toLowerCase().includes(b.toLowerCase())), busca));
}

// Replaces the browser's print with a recorder: each call keeps the content
// area as it was while printing. `fail` makes print throw instead.
async function stubPrint(fail = false) {
  await page.evaluate((f) => {
    window.__prints = [];
    window.__realPrint = window.__realPrint || window.print;
    window.print = () => {
      // Printing lays the sheet out, as the screen would be.
      document.body.getBoundingClientRect();
      window.__prints.push(document.getElementById('conteudo').innerHTML);
      if (f) throw new Error('impressora indisponível');
    };
  }, fail);
}

async function restorePrint() {
  await page.evaluate(() => { window.print = window.__realPrint; });
}

// Runs a label action as its button would: the list's own button when the
// screen is there, else the function. Returns the printed sheets and whether
// the content area came back as it was, with the text typed in it.
async function printFrom(action, id) {
  await page.getByPlaceholder('Buscar').fill('texto digitado, sem buscar');
  const before = await page.evaluate(() => document.getElementById('conteudo').innerHTML);
  if (await screenExists()) {
    if (action === 'single') {
      const row = page.locator('#conteudo tr').filter({ has: page.locator(`td:first-child:text-is("${id}")`) });
      await row.getByRole('button', { name: 'Imprimir etiqueta' }).click();
    } else {
      await page.getByRole('button', { name: 'Etiquetas em lote' }).click();
    }
  } else {
    await page.evaluate(([a, i]) => (a === 'single' ? imprimirEtiquetaV28(i) : imprimirEtiquetasLoteV28()), [action, id]);
  }
  const after = await page.evaluate(() => ({
    html: document.getElementById('conteudo').innerHTML,
    typed: document.querySelector('#conteudo [placeholder="Buscar"]')?.value,
    prints: window.__prints,
  }));
  return { prints: after.prints, restored: after.html === before, typed: after.typed };
}

// What a printed sheet shows: each label's texts and its barcode read back.
async function labelsOf(sheetHtml, selector) {
  return page.evaluate(([html, sel]) => {
    const box = document.createElement('div');
    box.innerHTML = html;
    return Array.from(box.querySelectorAll(sel)).map((l) => {
      const svg = l.querySelector('.mv-etq-barras svg');
      return {
        nome: l.querySelector('.mv-etq-nome')?.textContent,
        codigo: l.querySelector('.mv-etq-codigo')?.textContent,
        preco: l.querySelector('.mv-etq-preco')?.textContent,
        barras: l.querySelector('.mv-etq-barras')?.textContent,
        svg: svg ? svg.outerHTML : null,
      };
    });
  }, [sheetHtml, selector]);
}

// Reads a label's SVG the way `drawn` reads a fresh one.
async function barsOfSvg(svgHtml, modulo) {
  return page.evaluate(([html, m]) => {
    const box = document.createElement('div');
    box.innerHTML = html;
    document.body.appendChild(box);
    try {
      const svg = box.querySelector('svg');
      const bars = Array.from(svg.querySelectorAll('rect'))
        .filter((r) => getComputedStyle(r).fill === 'rgb(0, 0, 0)')
        .map((r) => ({ x: Number(r.getAttribute('x')), w: Number(r.getAttribute('width')) }))
        .sort((a, b) => a.x - b.x);
      const first = bars[0].x / m;
      const end = (bars.at(-1).x + bars.at(-1).w) / m;
      const cells = Array(end - first).fill('0');
      for (const b of bars) for (let i = b.x / m; i < (b.x + b.w) / m; i++) cells[i - first] = '1';
      return { symbology: svg.dataset.simbologia, modules: cells.join('') };
    } finally {
      box.remove();
    }
  }, [svgHtml, modulo]);
}

async function newProduct(fields) {
  const base = {
    unidade_id: 1, tipo_cadastro: 'PRODUTO', codigo: '', codigo_barras: '', nome: '', marca: '', categoria: 'Etiquetas',
    unidade: 'UN', custo: 0, preco: 0, gtin_ean: '', condicao: 'NOVO', estoque_inicial: 0, fornecedor_principal_id: null,
    observacao: '', ativo: true,
  };
  const body = { ...base, ...fields };
  await asAdmin(sys.service, 'POST', '/produtos-v28', body);
  const list = await asAdmin(sys.service, 'GET',
    `/produtos-v28?unidade_id=1&busca=${encodeURIComponent(body.codigo)}&categoria=&mostrar_inativos=true`);
  return list.find((p) => p.codigo === body.codigo).id;
}

describe('price labels', () => {
  const made = {};
  before(async () => {
    await signedInPage();
    // Products of the labels' own: a GTIN without a barcode, neither code, a
    // name HTML would take for markup, and one inactive.
    made.gtin = await newProduct({ codigo: 'ETQ-GTIN', nome: 'Etiqueta GTIN', gtin_ean: '4006381333931', preco: 1234.5 });
    made.semCodigo = await newProduct({ codigo: 'ETQ-NADA', nome: 'Etiqueta sem código', preco: 2 });
    made.marcacao = await newProduct({ codigo: 'ETQ-<&>', nome: 'Etiqueta <b>Pão & Cia</b>', codigo_barras: 'ETQ<&>1', preco: 0.5 });
    made.inativo = await newProduct({ codigo: 'ETQ-INATIVO', nome: 'Etiqueta inativa', codigo_barras: '12345678', preco: 3 });
    await asAdmin(sys.service, 'POST', `/produtos/${made.inativo}/status`, { ativo: false });
    made.soInativo = await newProduct({ codigo: 'ZZINATIVO-1', nome: 'Só inativo', codigo_barras: '99', preco: 1 });
    await asAdmin(sys.service, 'POST', `/produtos/${made.soInativo}/status`, { ativo: false });
  });

  after(async () => {
    await restorePrint();
  });

  // The demo's products 1 and 7 (Café torrado 500 g at 18,90 with barcode
  // 7891000000001, whose check digit is wrong for an EAN-13; Farinha de trigo
  // 1 kg at 5,19 with 7891000000007, a valid one) and those made above.
  const singles = [
    { busca: 'P0001', id: 1, nome: 'Café torrado 500 g', codigo: 'P0001', preco: brl('18,90'),
      symbology: 'CODE128', bars: '7891000000001' },
    { busca: 'P0007', id: 7, nome: 'Farinha de trigo 1 kg', codigo: 'P0007', preco: brl('5,19'),
      symbology: 'EAN-13', bars: '7891000000007' },
    { busca: 'ETQ-GTIN', made: 'gtin', nome: 'Etiqueta GTIN', codigo: 'ETQ-GTIN', preco: brl('1.234,50'),
      symbology: 'EAN-13', bars: '4006381333931' },
    { busca: 'ETQ-NADA', made: 'semCodigo', nome: 'Etiqueta sem código', codigo: 'ETQ-NADA', preco: brl('2,00'),
      symbology: null, bars: '' },
    { busca: 'ETQ-<&>', made: 'marcacao', nome: 'Etiqueta <b>Pão & Cia</b>', codigo: 'ETQ-<&>', preco: brl('0,50'),
      symbology: 'CODE128', bars: 'ETQ<&>1' },
  ];
  for (const s of singles) {
    test(`single label of ${s.nome}: name, code, ${s.preco}, ${s.symbology || 'no bars'}; the screen comes back`, async () => {
      const id = s.made ? made[s.made] : s.id;
      await listProducts(s.busca);
      await stubPrint();
      const { prints, restored, typed } = await printFrom('single', id);
      assert.equal(prints.length, 1, 'printed once');
      assert.equal(restored, true, 'the content area is as it was');
      assert.equal(typed, 'texto digitado, sem buscar', 'with what was typed in it');
      const [label] = await labelsOf(prints[0], '.mv-etq-unica');
      assert.deepEqual([label.nome, label.codigo, label.preco, label.barras], [s.nome, s.codigo, s.preco, s.bars]);
      if (!s.symbology) {
        assert.equal(label.svg, null);
        return;
      }
      const read = await barsOfSvg(label.svg, 2);
      assert.equal(read.symbology, s.symbology);
      assert.equal(decode(read).text, s.bars);
    });
  }

  test('a product not in the list prints nothing; a failed print still gives the screen back', async () => {
    await listProducts('P0001');
    await stubPrint();
    const before = await page.evaluate(() => conteudo.innerHTML);
    await page.evaluate(() => imprimirEtiquetaV28(999999));
    assert.deepEqual(await page.evaluate(() => window.__prints), []);
    assert.equal(await page.evaluate(() => conteudo.innerHTML), before);

    await stubPrint(true);
    const error = await page.evaluate(() => {
      try { imprimirEtiquetaV28(1); return null; } catch (e) { return e.message; }
    });
    assert.equal(error, 'impressora indisponível');
    assert.equal(await page.evaluate(() => window.__prints.length), 1);
    assert.equal(await page.evaluate(() => conteudo.innerHTML), before);
  });

  test('the screen comes back scrolled where it was', async () => {
    await listProducts('Etiqueta', true);
    await stubPrint();
    // A scrolled block of the screen's, as a long list is.
    await page.evaluate(() => {
      const box = document.createElement('div');
      box.id = 'etqRolagem';
      box.style.cssText = 'height: 50px; overflow: auto';
      box.innerHTML = '<div style="height: 500px; width: 2000px"></div>';
      conteudo.appendChild(box);
      box.scrollTop = 120;
      box.scrollLeft = 30;
    });
    const { prints } = await printFrom('batch');
    assert.equal(prints.length, 1);
    const scrolled = await page.evaluate(() => {
      const box = document.getElementById('etqRolagem');
      const at = [box.scrollTop, box.scrollLeft];
      box.remove();
      return at;
    });
    assert.deepEqual(scrolled, [120, 30]);
  });

  test('batch labels: the active products listed, three a row, each whole on its page', async () => {
    // "Etiqueta" finds the four made with that name; the inactive one is listed
    // but gets no label.
    await listProducts('Etiqueta', true);
    assert.equal(await page.evaluate(() => _v28Produtos.length), 4);
    await stubPrint();
    const { prints, restored, typed } = await printFrom('batch');
    assert.equal(prints.length, 1);
    assert.equal(restored, true);
    assert.equal(typed, 'texto digitado, sem buscar');
    const labels = await labelsOf(prints[0], '.mv-etq');
    assert.deepEqual(labels.map((l) => [l.nome, l.codigo, l.preco, l.barras]), [
      ['Etiqueta <b>Pão & Cia</b>', 'ETQ-<&>', brl('0,50'), 'ETQ<&>1'],
      ['Etiqueta GTIN', 'ETQ-GTIN', brl('1.234,50'), '4006381333931'],
      ['Etiqueta sem código', 'ETQ-NADA', brl('2,00'), ''],
    ]);
    const gtin = await barsOfSvg(labels[1].svg, 1);
    assert.equal(decode(gtin).text, '4006381333931');
    assert.equal(decode(await barsOfSvg(labels[0].svg, 1)).text, 'ETQ<&>1');

    // The sheet as the printer gets it: put back in the page under print rules.
    const looks = await page.evaluate(async (html) => {
      const saved = document.createDocumentFragment();
      while (conteudo.firstChild) saved.appendChild(conteudo.firstChild);
      conteudo.innerHTML = html;
      window.__savedScreen = saved;
      const grid = getComputedStyle(conteudo.querySelector('.mv-etq-lote'));
      const label = getComputedStyle(conteudo.querySelector('.mv-etq'));
      const price = getComputedStyle(conteudo.querySelector('.mv-etq .mv-etq-preco'));
      const columns = grid.gridTemplateColumns.split(' ');
      return {
        display: grid.display,
        columns: columns.length,
        equal: new Set(columns).size === 1,
        gap: grid.columnGap,
        rowGap: grid.rowGap,
        border: label.border,
        padding: label.padding,
        align: label.textAlign,
        breakInside: label.breakInside,
        price: [price.fontSize, price.fontWeight],
      };
    }, prints[0]);
    await page.emulateMedia({ media: 'print' });
    const printed = await page.evaluate(() => ({
      header: getComputedStyle(document.querySelector('.mv-header')).display,
      nav: getComputedStyle(document.querySelector('.mv-nav')).display,
      sheet: getComputedStyle(conteudo.querySelector('.mv-etq-lote')).display,
      labels: Array.from(conteudo.querySelectorAll('.mv-etq')).every((l) => l.getClientRects().length > 0),
      bars: Array.from(conteudo.querySelectorAll('.mv-etq svg')).every((s) => s.getBoundingClientRect().width > 0),
    }));
    await saveScreenshot(page, 'labels-batch-print');
    await page.emulateMedia({ media: null });
    await page.evaluate(() => { conteudo.innerHTML = ''; conteudo.appendChild(window.__savedScreen); });

    assert.deepEqual(looks, {
      display: 'grid', columns: 3, equal: true, gap: '12px', rowGap: '12px',
      border: '1px solid rgb(187, 187, 187)', padding: '12px', align: 'center', breakInside: 'avoid',
      price: ['20px', '700'],
    });
    assert.deepEqual(printed, { header: 'none', nav: 'none', sheet: 'grid', labels: true, bars: true });
  });

  test('the single label prints centred with its margin, the price large and bold', async () => {
    await listProducts('P0007');
    await stubPrint();
    const { prints } = await printFrom('single', 7);
    await page.evaluate((html) => {
      const saved = document.createDocumentFragment();
      while (conteudo.firstChild) saved.appendChild(conteudo.firstChild);
      conteudo.innerHTML = html;
      window.__savedScreen = saved;
    }, prints[0]);
    await page.emulateMedia({ media: 'print' });
    const looks = await page.evaluate(() => {
      const sheet = getComputedStyle(conteudo.querySelector('.mv-etq-unica'));
      const price = getComputedStyle(conteudo.querySelector('.mv-etq-unica .mv-etq-preco'));
      const bars = getComputedStyle(conteudo.querySelector('.mv-etq-unica .mv-etq-barras'));
      return {
        align: sheet.textAlign, padding: sheet.padding, shown: sheet.display !== 'none',
        price: [price.fontSize, price.fontWeight, price.marginTop], bars: bars.marginTop,
      };
    });
    await saveScreenshot(page, 'labels-single-print');
    await page.emulateMedia({ media: null });
    await page.evaluate(() => { conteudo.innerHTML = ''; conteudo.appendChild(window.__savedScreen); });
    assert.deepEqual(looks, { align: 'center', padding: '18px', shown: true, price: ['28px', '700', '8px'], bars: '8px' });
  });

  test('batch labels with only inactive products listed: "Nenhum produto ativo para imprimir."', async () => {
    await listProducts('ZZINATIVO', true);
    assert.deepEqual(await page.evaluate(() => _v28Produtos.map((p) => [p.nome, p.ativo])), [['Só inativo', false]]);
    await stubPrint();
    dialogs.length = 0;
    const { prints, restored } = await printFrom('batch');
    assert.deepEqual(dialogs, ['Nenhum produto ativo para imprimir.']);
    assert.deepEqual(prints, []);
    assert.equal(restored, true);
  });
});
