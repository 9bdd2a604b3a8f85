// "Transferência entre Lojas": the transfers that left or reached the unit,
// newest first as the service gives them, printed as shown. A new transfer
// is made in its dialog (transfer-dialog.js) and booked at once.

registrarTela({ funcao: 'transferencias', titulo: 'Transferência entre Lojas', chaves: {
  transferencia: 'estoque_transferir' } });

var TR_TITULO = 'Transferência entre Lojas';
// The title the list was opened with, for drawing it again after a transfer.
var _trTitulo = TR_TITULO;

async function transferencias(titulo) {
  _trTitulo = titulo || TR_TITULO;
  var vez = mvTelaVez;
  var lista;
  try {
    lista = await api('/transferencias?unidade_id=' + encodeURIComponent(unidadeId));
  } catch (e) {
    if (vez === mvTelaVez) conteudo.innerHTML = head(_trTitulo) + notice(e.message);
    return;
  }
  if (vez !== mvTelaVez) return;
  conteudo.innerHTML = head(_trTitulo) +
    '<div class="toolbar">' +
    '<button type="button" class="btn primary" onclick="telaTransferencia()">Nova transferência</button>' +
    '<button type="button" class="btn" onclick="trImprimir()">Imprimir relatório</button>' +
    '</div>' +
    '<div class="mv-tablewrap"><table class="neg-table" id="trTabela"><thead><tr>' +
    ['ID', 'Data', 'Origem', 'Destino', 'Itens', 'Observação']
      .map(function (c) { return '<th>' + esc(c) + '</th>'; }).join('') +
    '</tr></thead><tbody></tbody></table></div>';
  mvPreencheEmPartes($id('trTabela').tBodies[0], (Array.isArray(lista) ? lista : []).map(trLinhaHtml));
}

function trLinhaHtml(t) {
  var itens = Array.isArray(t.itens) ? t.itens.length : 0;
  return '<tr>' + [esc(t.id), esc(mvDataHoraBR(t.criado_em)),
    esc((t.origem_unidade || '') + ' / ' + (t.origem_deposito || '')),
    esc((t.destino_unidade || '') + ' / ' + (t.destino_deposito || '')),
    '<span class="num">' + esc(itens) + '</span>', esc(t.observacao)]
    .map(function (cel) { return '<td>' + cel + '</td>'; }).join('') + '</tr>';
}

// Every row is drawn before the page goes to the printer.
function trImprimir() {
  mvListaInteira();
  imprimirRelatorio();
}
