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

// Puts the table and its bold summary line into the result area.
// `linhaHtml` makes one row's <tr> from one item of `itens`; `vista` names
// the view for its column widths (stock-views.css).
function svMostra(vista, colunas, itens, linhaHtml, resumo, classeResumo) {
  var area = $id('svResultado');
  if (!area) return;
  area.className = 'sv-' + vista;
  area.innerHTML = negTable(colunas, []) +
    '<p class="sv-resumo' + (classeResumo ? ' ' + classeResumo : '') + '">' + esc(resumo) + '</p>';
  svPreencheAosPoucos(area.querySelector('tbody'), itens, linhaHtml);
}

// Rows put into the table per frame after the first ones.
var SV_LINHAS_POR_VEZ = 1000;

// A view may list every good of the store (10,000 rows): laying them out at
// once takes seconds here. The first rows are made and drawn with the screen
// and the others a thousand a frame, so the screen shows at once and stays
// usable meanwhile; the views' tables have a fixed layout (stock-views.css),
// so rows added later do not make the browser lay out the earlier ones again. A print (or the browser's own print command) draws all that
// still wait first, through the page's one list still being drawn
// (_mvRestoDaLista, which mvListaInteira runs); the table gets data-inteira
// once it holds every row.
function svPreencheAosPoucos(corpo, itens, linhaHtml) {
  var tabela = corpo.closest('table');
  var linhas = function (de, ate) { return itens.slice(de, ate).map(linhaHtml).join(''); };
  var feitas = Math.min(itens.length, MV_PRIMEIRAS_LINHAS);
  corpo.innerHTML = linhas(0, feitas);
  _mvRestoDaLista = null;
  var poe = function (ate) {
    corpo.insertAdjacentHTML('beforeend', linhas(feitas, ate));
    feitas = ate;
    if (feitas >= itens.length) {
      if (_mvRestoDaLista === tudo) _mvRestoDaLista = null;
      tabela.setAttribute('data-inteira', '1');
    }
  };
  // Everything left at once; does nothing once another list took over.
  var tudo = function () {
    if (_mvRestoDaLista !== tudo || !corpo.isConnected) return;
    poe(itens.length);
  };
  if (feitas >= itens.length) return tabela.setAttribute('data-inteira', '1');
  _mvRestoDaLista = tudo;
  var proxima = function () {
    if (_mvRestoDaLista !== tudo || !corpo.isConnected) return;
    poe(Math.min(itens.length, feitas + SV_LINHAS_POR_VEZ));
    if (feitas < itens.length) requestAnimationFrame(function () { setTimeout(proxima, 0); });
  };
  requestAnimationFrame(function () { setTimeout(proxima, 0); });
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
