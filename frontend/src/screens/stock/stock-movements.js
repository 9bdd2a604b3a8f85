// The unit's stock movements, newest first as the service gives them,
// filtered by text, type, origin, deposit and days. The service answers one
// page (its newest 1,000 matches); the page shows what it gets, unsorted.

registrarTela({ funcao: 'estoque', titulo: 'Movimentações de estoque', chaves: { estoque: 'produtos_ver' } });

var ME_TITULO = 'Movimentações de Estoque';
// Counts the loads, so an answer overtaken by a later "Buscar" is dropped.
var _meCarga = 0;

async function estoque() {
  var depositos, origens;
  try {
    var lidos = await Promise.all([
      api('/depositos?unidade_id=' + encodeURIComponent(unidadeId)),
      api('/estoque-v28/origens?unidade_id=' + encodeURIComponent(unidadeId))
    ]);
    depositos = Array.isArray(lidos[0]) ? lidos[0] : [];
    origens = Array.isArray(lidos[1]) ? lidos[1] : [];
  } catch (e) {
    conteudo.innerHTML = head(ME_TITULO) + notice(e.message);
    return;
  }
  conteudo.innerHTML = head(ME_TITULO) + meToolbar(depositos, origens) + '<div id="meResultado"></div>';
  var area = $id('meResultado');
  try {
    meMostra(area, await meBusca());
  } catch (e) {
    // Without a first list there is nothing to filter: say why instead.
    if (area.isConnected) conteudo.innerHTML = head(ME_TITULO) + notice(e.message);
  }
}

function meToolbar(depositos, origens) {
  var opcoes = function (valores) {
    return valores.map(function (v) { return '<option value="' + esc(v) + '">' + esc(v) + '</option>'; }).join('');
  };
  return '<div class="toolbar">' +
    '<input id="meBusca" type="text" placeholder="Buscar produto, código ou origem">' +
    '<select id="meTipo">' + opcoes(['TODOS', 'ENTRADA', 'SAIDA']) + '</select>' +
    '<select id="meOrigem">' + opcoes(['TODAS'].concat(origens)) + '</select>' +
    '<select id="meDeposito">' + opt(depositos, null, 'Todos os depósitos') + '</select>' +
    '<label class="mv-me-label" for="meDataIni">De</label><input id="meDataIni" type="date">' +
    '<label class="mv-me-label" for="meDataFim">Até</label><input id="meDataFim" type="date">' +
    '<button type="button" class="btn primary" onclick="carregarMovEstoqueV28()">Buscar</button>' +
    '<button type="button" class="btn" onclick="meImprimir()">Imprimir relatório</button>' +
    '</div>';
}

// The list request with the toolbar's values. tipo and origem always go
// (TODOS and TODAS meaning any); a deposit only when one is chosen.
function meCaminho() {
  var valor = function (id) { var campo = $id(id); return campo ? campo.value : ''; };
  var caminho = '/estoque-v28/movimentos?unidade_id=' + encodeURIComponent(unidadeId) +
    '&busca=' + encodeURIComponent(valor('meBusca')) +
    '&tipo=' + encodeURIComponent(valor('meTipo') || 'TODOS') +
    '&origem=' + encodeURIComponent(valor('meOrigem') || 'TODAS') +
    '&data_ini=' + encodeURIComponent(valor('meDataIni')) +
    '&data_fim=' + encodeURIComponent(valor('meDataFim'));
  var deposito = valor('meDeposito');
  if (deposito) caminho += '&deposito_id=' + encodeURIComponent(deposito);
  return caminho;
}

// Resolves with the rows of the latest load, or with null when a later load
// started meanwhile (its answer, or its failure, is the one to show).
async function meBusca() {
  var carga = ++_meCarga;
  var linhas;
  try {
    linhas = await api(meCaminho());
  } catch (e) {
    if (carga === _meCarga) throw e;
    return null;
  }
  return carga === _meCarga ? (Array.isArray(linhas) ? linhas : []) : null;
}

function meLinhaHtml(m) {
  var qtd = Number(m.quantidade);
  return '<tr>' + [esc(m.id), esc(mvDataHoraBR(m.criado_em)), esc(m.produto), esc(m.codigo), esc(m.tipo),
    esc(isFinite(qtd) ? String(qtd) : '0'), esc(m.origem), esc(m.deposito_nome), esc(m.referencia_id)]
    .map(function (c) { return '<td>' + c + '</td>'; }).join('') + '</tr>';
}

function meMostra(area, linhas) {
  if (!linhas || !area.isConnected) return;
  area.innerHTML = '<p class="mv-me-count">' + linhas.length + ' movimentação(ões)</p>' +
    negTable(['ID', 'Data', 'Produto', 'Código', 'Tipo', 'Qtd.', 'Origem', 'Depósito', 'Ref.'], []);
  var corpo = area.querySelector('tbody');
  mvPreencheEmPartes(corpo, linhas.map(meLinhaHtml));
}

// A print started before the rest of the rows came in prints them all.
function meImprimir() {
  mvListaInteira();
  imprimirRelatorio();
}

// "Buscar": a refused load leaves the list on screen as it was and says why.
async function carregarMovEstoqueV28() {
  var area = $id('meResultado');
  if (!area) return;
  try {
    meMostra(area, await meBusca());
  } catch (e) {
    if (area.isConnected) alert(e.message);
  }
}
