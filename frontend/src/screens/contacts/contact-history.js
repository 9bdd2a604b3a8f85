// A contact's history (a client's sales, a supplier's purchases) and its
// commercial and financial statement (its accounts with the open, overdue
// and paid sums), each a printable screen with a way back to the list.

function ctVoltar(tipo) {
  return '<button type="button" class="btn" onclick="abrir(\'' + tipo + '\')">Voltar</button>';
}

async function contatoHistoricoV28(tipo, registro) {
  var clientesLista = tipo === 'clientes';
  var linhas;
  try {
    linhas = await api(clientesLista ? '/clientes-v28/' + encodeURIComponent(registro.id) + '/vendas'
      : '/fornecedores-v28/' + encodeURIComponent(registro.id) + '/compras');
  } catch (e) {
    alert(e.message);
    return;
  }
  linhas = Array.isArray(linhas) ? linhas : [];
  // Only what was bought counts: a cancelled sale (a reopened order's too)
  // and a reversed purchase stay listed but add nothing.
  var total = 0;
  var corpo = linhas.map(function (h) {
    var valor = Number(h.total);
    if (isFinite(valor) && String(h.status || '').toUpperCase() === 'CONCLUIDA') total += valor;
    return clientesLista
      ? [esc(h.id), esc(mvDataHoraBR(h.vendido_em)), moneyBR(h.total), esc(h.forma_pagamento), esc(h.status), esc(h.unidade)]
      : [esc(h.id), esc(mvDataHoraBR(h.comprado_em)), esc(h.documento), moneyBR(h.total), esc(h.forma_pagamento), esc(h.status),
        esc(h.unidade)];
  });
  var colunas = clientesLista ? ['Venda', 'Data', 'Total', 'Pagamento', 'Status', 'Loja']
    : ['Compra', 'Data', 'Documento', 'Total', 'Pagamento', 'Status', 'Loja'];
  // Added in cents, so a long history sums to the cent.
  total = Math.round(total * 100) / 100;
  conteudo.innerHTML = head((clientesLista ? 'Vendas - ' : 'Compras - ') + (registro.nome || '')) +
    '<div class="actionbar no-print">' + ctVoltar(tipo) +
    '<button type="button" class="btn primary" onclick="imprimirRelatorio()">Imprimir relatório de ' +
    (clientesLista ? 'vendas' : 'compras') + '</button></div>' +
    negTable(colunas, corpo) +
    '<p class="mv-ct-total">TOTAL COMPRADO: ' + moneyBR(total) + '</p>';
}

function contatoExtratoV28(tipo, registro) {
  conteudo.innerHTML = head('Extrato comercial e financeiro: ' + (registro.nome || '')) +
    '<div class="toolbar">' +
    '<label class="mv-ct-rotulo" for="ctExtratoIni">De</label><input id="ctExtratoIni" type="date">' +
    '<label class="mv-ct-rotulo" for="ctExtratoFim">Até</label><input id="ctExtratoFim" type="date">' +
    '<button type="button" class="btn" onclick="carregarExtratoContatoV28(\'' + tipo + '\', ' +
    esc(JSON.stringify(registro.id)) + ')">Atualizar</button>' +
    '<button type="button" class="btn primary" onclick="imprimirRelatorio()">Imprimir extrato</button>' +
    ctVoltar(tipo) + '</div><div id="ctExtrato"></div>';
  // Both dates empty: the service decides the period.
  return carregarExtratoContatoV28(tipo, registro.id);
}

async function carregarExtratoContatoV28(tipo, id) {
  var area = $id('ctExtrato');
  if (!area) return;
  var valor = function (campo) { return $id(campo) ? $id(campo).value : ''; };
  var extrato;
  try {
    extrato = await api('/' + tipo + '-v28/' + encodeURIComponent(id) + '/extrato?data_ini=' +
      encodeURIComponent(valor('ctExtratoIni')) + '&data_fim=' + encodeURIComponent(valor('ctExtratoFim')));
  } catch (e) {
    alert(e.message);
    return;
  }
  if (!area.isConnected) return;
  var linhas = extrato && Array.isArray(extrato.linhas) ? extrato.linhas : [];
  var resumo = (extrato && extrato.resumo) || {};
  area.innerHTML = negTable(['ID', 'Lançamento', 'Documento', 'Parcela', 'Descrição', 'Valor', 'Vencimento', 'Status',
    'Loja'], linhas.map(function (l) {
    return [esc(l.id), esc(mvDataBR(l.criado_em)), esc(l.numero_documento), esc(l.parcela),
      esc(l.descricao), moneyBR(l.valor), esc(mvDataBR(l.vencimento)), esc(l.status), esc(l.unidade)];
  })) +
    '<p class="mv-ct-total">Em aberto: ' + moneyBR(resumo.aberto) + ' | Vencido: ' + moneyBR(resumo.vencido) +
    ' | Quitado: ' + moneyBR(resumo.pago) + '</p>';
}
