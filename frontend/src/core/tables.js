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
  var needle = String(texto || '').toLowerCase();
  var rows = table.rows;
  // Every row is shown before the texts are read, since a hidden row has no
  // shown text; all are read before any is hidden again, since reading after
  // a change would lay the table out again for every row.
  var texts = [];
  for (var k = 1; k < rows.length; k++) rows[k].style.display = '';
  for (var i = 1; i < rows.length; i++) texts.push(rows[i].innerText.toLowerCase());
  for (var j = 1; j < rows.length; j++) {
    rows[j].style.display = !needle || texts[j - 1].indexOf(needle) !== -1 ? '' : 'none';
  }
}
