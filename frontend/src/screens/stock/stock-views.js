// What the three stock views (critical stock, lots, stock value) share: the
// unit's deposits read on opening, the toolbar with its search and deposit
// filter, the list request with the toolbar's values, and the rule that an
// opening that fails shows why instead of the screen while a later "Buscar"
// that fails leaves the list as it was and says why.

// Counts the loads, so an answer overtaken by a later "Buscar" is dropped.
var _svCarga = 0;

// Draws the screen: title bar, the note under it (if any), the toolbar made
// by `toolbar(depositos)` and an empty result area; then loads once through
// `carrega`, which throws when the service refuses.
async function svAbreTela(titulo, nota, toolbar, carrega) {
  var depositos;
  try {
    var lidos = await api('/depositos?unidade_id=' + encodeURIComponent(unidadeId));
    depositos = Array.isArray(lidos) ? lidos : [];
  } catch (e) {
    conteudo.innerHTML = head(titulo) + notice(e.message);
    return;
  }
  conteudo.innerHTML = head(titulo) + (nota ? '<p class="sv-nota">' + esc(nota) + '</p>' : '') +
    toolbar(depositos) + '<div id="svResultado"></div>';
  var area = $id('svResultado');
  try {
    await carrega();
  } catch (e) {
    // Without a first list there is nothing to filter: say why instead.
    if (area.isConnected) conteudo.innerHTML = head(titulo) + notice(e.message);
  }
}

// The toolbar: search, the controls of the screen (`meio`), the deposits,
// "Buscar" (running `buscar`), the screen's own buttons (`botoes`) and the print.
function svToolbar(placeholder, depositos, meio, buscar, botoes) {
  return '<div class="toolbar">' +
    '<input id="svBusca" type="text" placeholder="' + esc(placeholder) + '">' + (meio || '') +
    '<select id="svDeposito">' + opt(depositos, null, 'Todos os depósitos') + '</select>' +
    '<button type="button" class="btn primary" onclick="' + buscar + '">Buscar</button>' + (botoes || '') +
    '<button type="button" class="btn" onclick="svImprimir()">Imprimir relatório</button>' +
    '</div>';
}

// The list request: the unit, the search (always, possibly empty), the
// screen's own parameters (`extra`, ready "&chave=valor") and the deposit
// only when one is chosen.
function svCaminho(base, extra) {
  var busca = $id('svBusca'), deposito = $id('svDeposito');
  var caminho = base + '?unidade_id=' + encodeURIComponent(unidadeId) +
    '&busca=' + encodeURIComponent(busca ? busca.value : '') + (extra || '');
  if (deposito && deposito.value) caminho += '&deposito_id=' + encodeURIComponent(deposito.value);
  return caminho;
}

// The answer of the latest load, or null when a later load started meanwhile
// (its answer, or its failure, is the one to show).
async function svLe(caminho) {
  var carga = ++_svCarga;
  var resposta;
  try {
    resposta = await api(caminho);
  } catch (e) {
    if (carga === _svCarga) throw e;
    return null;
  }
  return carga === _svCarga ? resposta : null;
}

// "Buscar" and the reloads after a change: a refused load leaves the list on
// screen as it was and says why.
async function svRecarrega(carrega) {
  var area = $id('svResultado');
  if (!area) return;
  try {
    await carrega();
  } catch (e) {
    if (area.isConnected) alert(e.message);
  }
}

// Puts the table and its bold summary line into the result area; long lists
// draw their first rows at once and the rest right after.
function svMostra(colunas, linhasHtml, resumo, classeResumo) {
  var area = $id('svResultado');
  if (!area) return;
  area.innerHTML = negTable(colunas, []) +
    '<p class="sv-resumo' + (classeResumo ? ' ' + classeResumo : '') + '">' + esc(resumo) + '</p>';
  mvPreencheEmPartes(area.querySelector('tbody'), linhasHtml);
}

// A quantity as these tables show it: a plain number with a decimal point;
// 0 when absent.
function svQtd(valor) {
  var n = Number(valor);
  return isFinite(n) && valor !== null && valor !== '' ? String(n) : '0';
}

function svCelulas(celulas, atributos) {
  return '<tr' + (atributos || '') + '>' + celulas.map(function (c) { return '<td>' + c + '</td>'; }).join('') + '</tr>';
}

// A print started before the rest of the rows came in prints them all.
function svImprimir() {
  mvListaInteira();
  imprimirRelatorio();
}
