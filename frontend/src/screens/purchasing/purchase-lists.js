// The purchasing lists' tables (orders, history): built empty with their id,
// then filled by mvPreencheEmPartes, since five hundred rows with their
// buttons take a good part of a second to lay out.

// A table of class neg-table with the given id and columns, its body empty.
function comprasTabelaHtml(id, colunas) {
  return '<div class="mv-tablewrap"><table class="neg-table" id="' + id + '"><thead><tr>' +
    colunas.map(function (c) { return '<th>' + esc(c) + '</th>'; }).join('') +
    '</tr></thead><tbody></tbody></table></div>';
}
