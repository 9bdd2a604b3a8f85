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

// Hides the rows that do not contain the search text; the header row stays.
function filtra(texto, tabelaId) {
  var table = document.getElementById(tabelaId);
  if (!table) return;
  var needle = String(texto || '').toLowerCase();
  var rows = table.rows;
  for (var i = 1; i < rows.length; i++) {
    var show = !needle || rows[i].textContent.toLowerCase().indexOf(needle) !== -1;
    rows[i].style.display = show ? '' : 'none';
  }
}
