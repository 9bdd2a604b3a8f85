// Price labels from the product list: one product's label, or a sheet of the
// labels of every active product listed. The content area is swapped for the
// sheet while the browser prints, then given back as it was. The barcode is
// drawn (barcode.js) so a scanner reads the printed label; its text stays
// under the bars.

// The list's products as last loaded; empty before the list was ever drawn.
function etqProdutosListados() {
  return typeof _v28Produtos !== 'undefined' && Array.isArray(_v28Produtos) ? _v28Produtos : [];
}

// The code a label carries: the barcode, else the GTIN/EAN, else none.
function etqCodigoDeBarras(p) {
  var barras = String(p.codigo_barras || '').trim();
  return barras || String(p.gtin_ean || '').trim();
}

// Prints the sheet in place of the content area. The screen's own elements
// are moved aside rather than copied as text, so they come back with what was
// typed in them and with their handlers, even if printing fails; and scrolled
// where they were, since a list that draws only the rows in view redraws on
// its scroll.
function etqImprimirFolha(folha) {
  var rolados = [];
  Array.prototype.forEach.call(conteudo.querySelectorAll('*'), function (el) {
    if (el.scrollTop || el.scrollLeft) rolados.push([el, el.scrollTop, el.scrollLeft]);
  });
  var janela = [window.scrollX, window.scrollY];
  var guardados = document.createDocumentFragment();
  while (conteudo.firstChild) guardados.appendChild(conteudo.firstChild);
  conteudo.innerHTML = folha;
  try {
    window.print();
  } finally {
    conteudo.innerHTML = '';
    conteudo.appendChild(guardados);
    rolados.forEach(function (r) { r[0].scrollTop = r[1]; r[0].scrollLeft = r[2]; });
    window.scrollTo(janela[0], janela[1]);
  }
}

function imprimirEtiquetaV28(id) {
  var p = etqProdutosListados().find(function (x) { return String(x.id) === String(id); });
  if (!p) return;
  etqImprimirFolha('<div class="print-sheet mv-etq-unica">' +
    '<h2 class="mv-etq-nome">' + esc(p.nome) + '</h2>' +
    '<div class="mv-etq-codigo">' + esc(p.codigo) + '</div>' +
    '<div class="mv-etq-preco">' + esc(moneyBR(p.preco)) + '</div>' +
    '<div class="mv-etq-barras">' + mvBarcodeSvg(etqCodigoDeBarras(p), { modulo: 2, altura: 60 }) + '</div>' +
    '</div>');
}

function imprimirEtiquetasLoteV28() {
  var ativos = etqProdutosListados().filter(function (p) { return p.ativo === true || p.ativo === 1; });
  if (!ativos.length) {
    alert('Nenhum produto ativo para imprimir.');
    return;
  }
  // One module a pixel: an EAN-13 then takes about 30 mm, which fits a
  // third of a printed page with room to spare.
  etqImprimirFolha('<div class="print-sheet mv-etq-lote">' + ativos.map(function (p) {
    return '<div class="mv-etq">' +
      '<b class="mv-etq-nome">' + esc(p.nome) + '</b>' +
      '<div class="mv-etq-codigo">' + esc(p.codigo) + '</div>' +
      '<div class="mv-etq-preco">' + esc(moneyBR(p.preco)) + '</div>' +
      '<div class="mv-etq-barras">' + mvBarcodeSvg(etqCodigoDeBarras(p), { modulo: 1, altura: 40 }) + '</div>' +
      '</div>';
  }).join('') + '</div>');
}
