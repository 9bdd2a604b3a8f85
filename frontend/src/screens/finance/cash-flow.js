// "Fluxo de Caixa": the unit's money in and out over a period, realised
// (what was paid) or projected (what is still open), as the service selects
// and dates it; the page sums the entries and shows the balance.

registrarTela({ funcao: 'fluxoCaixa', titulo: 'Fluxo de caixa', chaves: { fluxo: 'financeiro_ver' } });

var FC_TITULO = 'Fluxo de Caixa';
// Counts the loads, so an answer overtaken by a later "Aplicar" is dropped.
var _fcCarga = 0;

// The title the menu passes is not used: the screen is always "Fluxo de Caixa".
function fluxoCaixa() {
  conteudo.innerHTML = head(FC_TITULO) +
    '<div class="toolbar">' +
    '<label class="mv-fc-label" for="fcDataIni">De</label><input id="fcDataIni" type="date">' +
    '<label class="mv-fc-label" for="fcDataFim">Até</label><input id="fcDataFim" type="date">' +
    '<label class="mv-fc-label" for="fcModo">Modo</label>' +
    '<select id="fcModo"><option value="REALIZADO">REALIZADO</option><option value="PROJETADO">PROJETADO</option></select>' +
    '<label class="mv-fc-label"><input id="fcVencidos" type="checkbox" checked> Incluir vencidos</label>' +
    '<button type="button" class="btn primary" onclick="carregarFluxoV28()">Aplicar</button>' +
    '<button type="button" class="btn" onclick="fcImprimir()">Imprimir relatório</button>' +
    '</div><div id="fcResultado"></div>';
  return carregarFluxoV28();
}

function fcCaminho() {
  var valor = function (id) { var campo = $id(id); return campo ? campo.value : ''; };
  var vencidos = $id('fcVencidos');
  return '/fluxo-v28?unidade_id=' + encodeURIComponent(unidadeId) +
    '&data_ini=' + encodeURIComponent(valor('fcDataIni')) +
    '&data_fim=' + encodeURIComponent(valor('fcDataFim')) +
    '&modo=' + encodeURIComponent(valor('fcModo') || 'REALIZADO') +
    '&incluir_vencidos=' + (!vencidos || vencidos.checked ? 'true' : 'false');
}

// Money is added in cents, so a month of entries sums to the cent.
function fcCentavos(valor) {
  var n = Number(valor);
  return isFinite(n) ? Math.round(n * 100) : 0;
}

async function carregarFluxoV28() {
  if (!$id('fcResultado')) return;
  var carga = ++_fcCarga;
  var modo = $id('fcModo').value || 'REALIZADO';
  var entradas;
  try {
    entradas = await api(fcCaminho());
  } catch (e) {
    // A failed load, the first or a later one, leaves only the reason.
    if (carga === _fcCarga && $id('fcResultado')) conteudo.innerHTML = head(FC_TITULO) + notice(e.message);
    return;
  }
  var area = $id('fcResultado');
  if (carga !== _fcCarga || !area) return;
  if (!Array.isArray(entradas)) entradas = [];
  var dentro = 0, fora = 0;
  entradas.forEach(function (e) {
    // Another kind is listed as money out but counts in neither total.
    if (e.tipo === 'RECEITA') dentro += fcCentavos(e.valor);
    else if (e.tipo === 'DESPESA') fora += fcCentavos(e.valor);
  });
  area.innerHTML = '<p class="mv-fc-totais">' + esc(modo) + ' — Entradas: ' + moneyBR(dentro / 100) +
    ' | Saídas: ' + moneyBR(fora / 100) + ' | Saldo: ' + moneyBR((dentro - fora) / 100) + '</p>' +
    negTable(['Data', 'Tipo', 'Descrição', 'Valor'], []);
  // The result area says how many rows its table will hold once all are in.
  area.setAttribute('data-linhas', String(entradas.length));
  mvPreencheEmPartes(area.querySelector('tbody'), entradas.map(fcLinhaHtml));
}

function fcLinhaHtml(e) {
  return '<tr><td>' + esc(mvDataBR(String(e.data_fluxo || '').slice(0, 10))) + '</td><td>' +
    (e.tipo === 'RECEITA' ? 'ENTRADA' : 'SAÍDA') + '</td><td>' + esc(e.descricao) + '</td><td>' +
    moneyBR(e.valor) + '</td></tr>';
}

// A print started before the rest of the rows came in prints them all.
function fcImprimir() {
  mvListaInteira();
  imprimirRelatorio();
}
