// Tables: built whole as HTML, filtered by hiding rows.

// Column labels are escaped here; the cells come ready (the caller escapes).
function negTable(colunas, linhas) {
  var html = '<div class="mv-tablewrap"><table class="neg-table"><thead><tr>';
  (colunas || []).forEach(function (c) { html += '<th>' + esc(c) + '</th>'; });
  html += '</tr></thead><tbody>';
  (linhas || []).forEach(function (row) {
    html += '<tr>' + row.map(function (cell) { return '<td>' + cell + '</td>'; }).join('') + '</tr>';
  });
  return html + '</tbody></table></div>';
}

// Hides the rows whose shown text does not contain the search text; the
// header row stays.
function filtra(texto, tabelaId) {
  var table = document.getElementById(tabelaId);
  if (!table) return;
  var needle = mvDobra(texto);
  var rows = table.rows;
  // Every row is shown before the texts are read, since a hidden row has no
  // shown text; all are read before any is hidden again, since reading after
  // a change would lay the table out again for every row.
  var texts = [];
  for (var k = 1; k < rows.length; k++) rows[k].style.display = '';
  for (var i = 1; i < rows.length; i++) texts.push(mvDobra(rows[i].innerText));
  for (var j = 1; j < rows.length; j++) {
    rows[j].style.display = !needle || texts[j - 1].indexOf(needle) !== -1 ? '' : 'none';
  }
}

// Long lists draw their first rows with the screen and the rest once those
// are painted: laying out hundreds of rows takes a good part of a second
// here, with nothing on screen meanwhile. A screen shows one long list at a
// time, so one rest waits at most; drawing another list drops it.
var MV_PRIMEIRAS_LINHAS = 60;
// Draws the rows still to come; null when none wait.
var _mvRestoDaLista = null;

// Puts the rows (each a whole <tr>) into the table body. The table gets
// data-inteira once it holds every row, and `depois` runs then.
function mvPreencheEmPartes(corpo, linhasHtml, depois) {
  var tabela = corpo.closest('table');
  corpo.innerHTML = linhasHtml.slice(0, MV_PRIMEIRAS_LINHAS).join('');
  _mvRestoDaLista = null;
  var completa = function () {
    if (tabela) tabela.setAttribute('data-inteira', '1');
    if (depois) depois();
  };
  if (linhasHtml.length <= MV_PRIMEIRAS_LINHAS) return completa();
  var resto = function () {
    if (_mvRestoDaLista !== resto) return;
    _mvRestoDaLista = null;
    if (!corpo.isConnected) return;
    corpo.insertAdjacentHTML('beforeend', linhasHtml.slice(MV_PRIMEIRAS_LINHAS).join(''));
    completa();
  };
  _mvRestoDaLista = resto;
  requestAnimationFrame(function () { setTimeout(resto, 0); });
}

// Draws at once whatever rows still wait, so a print (the browser's own
// print command too) or a filter leaves none out.
function mvListaInteira() {
  if (_mvRestoDaLista) _mvRestoDaLista();
}
window.addEventListener('beforeprint', mvListaInteira);
