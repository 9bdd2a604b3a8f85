// The purchasing lists' tables (orders, history): long lists draw their first
// rows with the screen and the rest once those are painted, since laying out
// five hundred rows with their buttons takes a good part of a second, with
// nothing on screen meanwhile. A print, or a filter typed, before the rest
// came in draws it at once, so nothing is left out of either.

// Rows drawn with the list at once: more than the tallest window shows.
var COMPRAS_PRIMEIRAS = 60;
// Draws the rows still to come of the list on screen; null when none wait.
var _comprasResto = null;

// A table of class neg-table with the given id and columns, whose body holds
// the first rows (each a whole <tr>), the rest following. The table gets
// data-inteira once it holds every row.
function comprasTabelaHtml(id, colunas, linhasHtml) {
  var corpo = linhasHtml.slice(0, COMPRAS_PRIMEIRAS).join('');
  return '<div class="mv-tablewrap"><table class="neg-table" id="' + id + '"' +
    (linhasHtml.length <= COMPRAS_PRIMEIRAS ? ' data-inteira="1"' : '') + '><thead><tr>' +
    colunas.map(function (c) { return '<th>' + esc(c) + '</th>'; }).join('') +
    '</tr></thead><tbody>' + corpo + '</tbody></table></div>';
}

// After comprasTabelaHtml is on the page: schedules the rest of its rows.
// `depois` runs once they are in (a filter typed meanwhile is applied again).
function comprasCompletaTabela(id, linhasHtml, depois) {
  _comprasResto = null;
  if (linhasHtml.length <= COMPRAS_PRIMEIRAS) return;
  var tabela = $id(id);
  var resto = function () {
    if (_comprasResto !== resto) return;
    _comprasResto = null;
    if (!tabela || !tabela.isConnected) return;
    tabela.tBodies[0].insertAdjacentHTML('beforeend', linhasHtml.slice(COMPRAS_PRIMEIRAS).join(''));
    tabela.setAttribute('data-inteira', '1');
    if (depois) depois();
  };
  _comprasResto = resto;
  requestAnimationFrame(function () { setTimeout(resto, 0); });
}

// Draws at once whatever rows still wait.
function comprasTabelaInteira() {
  if (_comprasResto) _comprasResto();
}

window.addEventListener('beforeprint', comprasTabelaInteira);
