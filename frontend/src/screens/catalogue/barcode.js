// Barcodes drawn as SVG for the printed price labels, so that a scanner at
// the counter reads them: EAN-13 for a 13-digit code whose check digit is
// right, Code 128 for anything else it can carry. Every bar is a whole number
// of modules of a whole number of pixels, so printers draw sharp edges.
//
// mvBarcodeSvg(code, { modulo, altura }) answers the SVG markup with the code's
// text under the bars; '' for an empty code; the escaped text alone (no bars)
// for a code that neither symbology can carry, since a wrong barcode would sell
// the wrong thing.

// EAN-13: the left half's digits in code set L (odd parity) or G (even); the
// first digit is not drawn but chooses which of the six is which. The right
// half is set R, the complement of L; G is R read backwards.
var MV_BC_EAN_L = ['0001101', '0011001', '0010011', '0111101', '0100011',
  '0110001', '0101111', '0111011', '0110111', '0001011'];
var MV_BC_EAN_PARIDADE = ['LLLLLL', 'LLGLGG', 'LLGGLG', 'LLGGGL', 'LGLLGG',
  'LGGLLG', 'LGGGLL', 'LGLGLG', 'LGLGGL', 'LGGLGL'];

// Code 128: the widths of bar, space, bar, space, bar, space of each symbol
// value 0 to 105 (11 modules each); 106 is the stop, with its closing bar.
var MV_BC_C128 = [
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
  '114131', '311141', '411131', '211412', '211214', '211232', '2331112'];
var MV_BC_C128_CODE_B = 100;
var MV_BC_C128_CODE_C = 99;
var MV_BC_C128_START_B = 104;
var MV_BC_C128_START_C = 105;
var MV_BC_C128_STOP = 106;

// Whether the code is an EAN-13 with its check digit: the first twelve digits
// weighted 1, 3, 1, 3 ... from the left, and the check digit bringing the sum
// up to a multiple of ten.
function mvBcEan13Valido(code) {
  if (!/^\d{13}$/.test(code)) return false;
  var soma = 0;
  for (var i = 0; i < 12; i++) soma += Number(code[i]) * (i % 2 === 0 ? 1 : 3);
  return (10 - soma % 10) % 10 === Number(code[12]);
}

// The 95 modules of an EAN-13 ('1' a dark module), from the start guard to
// the end guard.
function mvBcEan13Modulos(code) {
  var paridade = MV_BC_EAN_PARIDADE[Number(code[0])];
  var modulos = '101';
  for (var i = 1; i <= 6; i++) {
    var l = MV_BC_EAN_L[Number(code[i])];
    modulos += paridade[i - 1] === 'L' ? l : mvBcInverte(l).split('').reverse().join('');
  }
  modulos += '01010';
  for (var j = 7; j <= 12; j++) modulos += mvBcInverte(MV_BC_EAN_L[Number(code[j])]);
  return modulos + '101';
}

function mvBcInverte(modulos) {
  return modulos.replace(/[01]/g, function (m) { return m === '1' ? '0' : '1'; });
}

// How many digits follow one another from position i.
function mvBcDigitosSeguidos(texto, i) {
  var n = 0;
  while (i + n < texto.length && texto[i + n] >= '0' && texto[i + n] <= '9') n++;
  return n;
}

// The symbol values of a Code 128 for the text, start to check character
// (the stop is left to the drawing), or null when a character is outside
// printable ASCII. Code set B carries the text, code set C two digits a
// symbol wherever that makes the symbol shorter: from the start when the text
// opens with four digits or more (or is two digits), and in a run of four or
// more later on; a run of odd length leaves its first digit (or, opening the
// symbol, its last) in code set B.
function mvBcCode128Valores(texto) {
  for (var k = 0; k < texto.length; k++) {
    var c = texto.charCodeAt(k);
    if (c < 32 || c > 126) return null;
  }
  var inicio = mvBcDigitosSeguidos(texto, 0);
  var conjunto = (inicio >= 4 || (inicio === 2 && texto.length === 2)) ? 'C' : 'B';
  var valores = [conjunto === 'C' ? MV_BC_C128_START_C : MV_BC_C128_START_B];
  var i = 0;
  while (i < texto.length) {
    var seguidos = mvBcDigitosSeguidos(texto, i);
    if (conjunto === 'C') {
      if (seguidos >= 2) {
        valores.push(Number(texto.substr(i, 2)));
        i += 2;
      } else {
        valores.push(MV_BC_C128_CODE_B);
        conjunto = 'B';
      }
    } else if (seguidos >= 4) {
      if (seguidos % 2 === 1) valores.push(texto.charCodeAt(i++) - 32);
      valores.push(MV_BC_C128_CODE_C);
      conjunto = 'C';
    } else {
      valores.push(texto.charCodeAt(i++) - 32);
    }
  }
  // The check character: the start's value plus each later value times its
  // position, modulo 103.
  var soma = valores[0];
  for (var p = 1; p < valores.length; p++) soma += valores[p] * p;
  valores.push(soma % 103);
  return valores;
}

// The modules of a Code 128, start to stop, from its symbol values.
function mvBcCode128Modulos(valores) {
  var modulos = '';
  valores.concat([MV_BC_C128_STOP]).forEach(function (v) {
    var larguras = MV_BC_C128[v];
    for (var i = 0; i < larguras.length; i++) {
      modulos += (i % 2 === 0 ? '1' : '0').repeat(Number(larguras[i]));
    }
  });
  return modulos;
}

// One rectangle per bar (a run of dark modules), starting `antes` modules in.
function mvBcBarras(modulos, antes, m, altura, alturaGuarda, guardas) {
  var html = '';
  var i = 0;
  while (i < modulos.length) {
    if (modulos[i] !== '1') { i++; continue; }
    var fim = i;
    while (fim < modulos.length && modulos[fim] === '1') fim++;
    var h = guardas && guardas(i) ? alturaGuarda : altura;
    html += '<rect x="' + (antes + i) * m + '" y="0" width="' + (fim - i) * m + '" height="' + h + '"/>';
    i = fim;
  }
  return html;
}

function mvBcSvg(simbologia, code, largura, altura, corpo) {
  return '<svg xmlns="http://www.w3.org/2000/svg" class="mv-barcode" data-simbologia="' + simbologia + '"' +
    ' width="' + largura + '" height="' + altura + '" viewBox="0 0 ' + largura + ' ' + altura + '"' +
    ' shape-rendering="crispEdges" role="img" aria-label="' + esc(code) + '">' +
    '<rect class="mv-bc-fundo" x="0" y="0" width="' + largura + '" height="' + altura + '" fill="#fff"/>' +
    corpo + '</svg>';
}

function mvBcTexto(x, y, fonte, texto, ancora) {
  return '<text x="' + x + '" y="' + y + '" font-size="' + fonte + '" text-anchor="' + (ancora || 'middle') + '">' +
    esc(texto) + '</text>';
}

function mvBarcodeSvg(code, options) {
  var texto = code === null || code === undefined ? '' : String(code);
  if (!texto) return '';
  var opcoes = options || {};
  // Whole pixels a module, at least one; a fraction would blur the edges.
  var m = Math.max(1, Math.round(Number(opcoes.modulo) || 2));
  var altura = Math.max(10, Math.round(Number(opcoes.altura) || 50));
  var fonte = Math.max(10, Math.round(8 * m));
  var fontes = ' font-family="Arial, Helvetica, sans-serif" fill="#000"';

  if (mvBcEan13Valido(texto)) {
    // Quiet zones of 11 modules before and 7 after; the first digit sits in
    // the quiet zone before the start guard, the others under their halves,
    // one under each digit's seven modules, between the longer guard bars.
    var ean = mvBcEan13Modulos(texto);
    var larguraEan = (11 + 95 + 7) * m;
    var guarda = altura + 2 + Math.round(fonte / 2);
    var ehGuarda = function (i) { return i < 3 || (i >= 45 && i < 50) || i >= 92; };
    var base = altura + 2 + fonte;
    var digitos = mvBcTexto(10 * m, base, fonte, texto[0], 'end');
    for (var d = 1; d <= 12; d++) {
      var inicio = 11 + (d <= 6 ? 3 + (d - 1) * 7 : 50 + (d - 7) * 7);
      digitos += mvBcTexto((inicio + 3.5) * m, base, fonte, texto[d]);
    }
    return mvBcSvg('EAN-13', texto, larguraEan, base + Math.ceil(fonte / 4),
      '<g class="mv-bc-barras" fill="#000">' + mvBcBarras(ean, 11, m, altura, guarda, ehGuarda) + '</g>' +
      '<g class="mv-bc-texto"' + fontes + '>' + digitos + '</g>');
  }

  var valores = mvBcCode128Valores(texto);
  if (!valores) return '<span class="mv-barcode-texto">' + esc(texto) + '</span>';
  // Quiet zones of 10 modules on either side.
  var modulos = mvBcCode128Modulos(valores);
  var largura = (10 + modulos.length + 10) * m;
  var linha = altura + 2 + fonte;
  return mvBcSvg('CODE128', texto, largura, linha + Math.ceil(fonte / 4),
    '<g class="mv-bc-barras" fill="#000">' + mvBcBarras(modulos, 10, m, altura) + '</g>' +
    '<g class="mv-bc-texto"' + fontes + '>' + mvBcTexto(largura / 2, linha, fonte, texto) + '</g>');
}
