// "Histórico de Compras": the unit's last 500 purchases (goods entries,
// received orders, imported invoices), each shown and printed as a document
// or a receipt, and a completed one reversed: the service takes its stock
// back out and cancels its open payables.

var HC_TITULO = 'Histórico de Compras';

async function historicoComprasV28() {
  var vez = mvTelaVez;
  var lista;
  try {
    lista = await api('/compras?unidade_id=' + encodeURIComponent(unidadeId) + '&limite=500');
  } catch (e) {
    if (vez === mvTelaVez) conteudo.innerHTML = head(HC_TITULO) + notice(e.message);
    return;
  }
  if (vez !== mvTelaVez) return;
  var linhas = (Array.isArray(lista) ? lista : []).slice(0, 500).map(hcLinhaHtml);
  conteudo.innerHTML = head(HC_TITULO) +
    '<div class="toolbar">' +
    '<input id="hcBusca" type="text" placeholder="Buscar" oninput="hcFiltra()">' +
    '<button type="button" class="btn" onclick="historicoComprasV28()">Buscar</button>' +
    '<button type="button" class="btn" onclick="hcImprimir()">Imprimir relatório</button>' +
    '</div>' +
    comprasTabelaHtml('hcTabela', ['Nº', 'Data', 'Fornecedor', 'Documento', 'Pagamento', 'Status', 'Total', 'Ações']);
  // Rows that come in after a filter was typed are filtered too.
  mvPreencheEmPartes($id('hcTabela').tBodies[0], linhas, function () { if ($id('hcBusca').value) hcFiltra(); });
}

function hcLinhaHtml(c) {
  var id = esc(JSON.stringify(c.id));
  var acoes = '<button type="button" class="btn" onclick="verCompraV28(' + id + ')">Detalhes</button>' +
    '<button type="button" class="btn" onclick="verCompraV28(' + id + ', true)">Imprimir compra</button>' +
    '<button type="button" class="btn" onclick="verCompraV28(' + id + ', true, true)">Imprimir recibo</button>' +
    (c.status === 'CONCLUIDA' ? '<button type="button" class="btn" id="hcCancelar' + esc(c.id) +
      '" onclick="cancelarCompraV28(' + id + ')">Cancelar / Estornar</button>' : '');
  return '<tr>' + [esc(c.id), esc(mvDataHoraBR(c.comprado_em)), esc(c.fornecedor || 'Fornecedor não informado'), esc(c.documento),
    esc(c.forma_pagamento), esc(c.status), esc(moneyBR(c.total)), acoes]
    .map(function (cel) { return '<td>' + cel + '</td>'; }).join('') + '</tr>';
}

function hcFiltra() {
  mvListaInteira();
  filtra($id('hcBusca').value, 'hcTabela');
}

function hcImprimir() {
  mvListaInteira();
  imprimirRelatorio();
}

// The purchase as a document, or as a receipt (`recibo`); `imprimir` prints it at once.
async function verCompraV28(id, imprimir, recibo) {
  var doc;
  try {
    doc = await api('/compras/' + encodeURIComponent(id));
  } catch (e) {
    alert(e.message);
    return;
  }
  doc = doc || {};
  var c = doc.cabecalho || doc.compra || doc;
  var itens = Array.isArray(doc.itens) ? doc.itens : [];
  var linhas = itens.map(function (i) {
    var custo = i.custo_unitario !== null && i.custo_unitario !== undefined ? i.custo_unitario : i.preco;
    return '<tr><td>' + esc(i.produto || i.nome) + '</td><td class="num">' + esc(qtdBR(i.quantidade)) + '</td><td class="num">' +
      esc(mvUnitarioBR(custo)) + '</td><td class="num">' + esc(moneyBR(i.total)) + '</td></tr>';
  }).join('');
  var linha = function (rotulo, valor) {
    return '<div class="mv-docfield"><strong>' + esc(rotulo) + '</strong> ' + esc(valor) + '</div>';
  };
  conteudo.innerHTML = head((recibo ? 'Recibo da Compra #' : 'Compra #') + id) +
    '<div class="actionbar no-print">' +
    '<button type="button" class="btn" onclick="historicoComprasV28()">Voltar</button>' +
    '<button type="button" class="btn primary" onclick="imprimirRelatorio()">' +
    (recibo ? 'Imprimir recibo' : 'Imprimir compra') + '</button></div>' +
    '<div class="mv-panel print-sheet mv-cp-folha">' +
    '<div class="print-head"><h2>MERVANA</h2><h3>' + (recibo ? 'RECIBO DE COMPRA' : 'COMPRA') + ' #' + esc(id) + '</h3></div>' +
    linha('Fornecedor:', c.fornecedor || 'Fornecedor não informado') +
    linha('Documento:', c.documento || '-') +
    linha('Data:', mvDataHoraBR(c.comprado_em)) +
    linha('Operador:', c.usuario_nome) +
    linha('Status:', c.status) +
    (c.observacao ? linha('Observação:', c.observacao) : '') +
    '<div class="mv-tablewrap"><table class="mv-doctable"><thead><tr><th>Produto</th><th class="num">Qtd.</th>' +
    '<th class="num">Custo</th><th class="num">Total</th></tr></thead><tbody>' + linhas + '</tbody></table></div>' +
    '<div class="docsummary">Subtotal: ' + esc(moneyBR(c.subtotal)) + '<br>Desconto: ' + esc(moneyBR(c.desconto)) +
    // Freight, insurance and taxes an invoice charges on top: without them
    // the document would not add up to its total.
    (Number(c.acrescimos) ? '<br>Acréscimos (frete, seguro e impostos): ' + esc(moneyBR(c.acrescimos)) : '') +
    '<br><span class="total">TOTAL: ' + esc(moneyBR(c.total)) + '</span></div>' +
    '</div>';
  if (imprimir) setTimeout(imprimirRelatorio, 120);
}

async function cancelarCompraV28(id) {
  if (!confirm('Cancelar / estornar esta compra? O estoque recebido será retirado.')) return;
  var feito = await mvEnviaUmaVez('hcCancelar' + id, function () {
    return api('/compras/' + encodeURIComponent(id) + '/cancelar', { method: 'POST' });
  });
  if (feito) await historicoComprasV28();
}
