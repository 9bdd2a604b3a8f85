// One account with its settlements, and the receipt of its first
// settlement, printed from a sheet of its own.

// The first of the values that is there (neither missing nor empty).
function finPrimeiroValor() {
  for (var i = 0; i < arguments.length; i++) {
    var v = arguments[i];
    if (v !== null && v !== undefined && v !== '') return v;
  }
  return undefined;
}

// A text of the detail panel: "-" when empty.
function finOuTraco(valor) {
  return valor === null || valor === undefined || valor === '' ? '-' : String(valor);
}

// One line of the detail panel: bold labels, items separated by " | ".
function finLinhaDetalhe(itens) {
  return '<p>' + itens.map(function (i) { return '<b>' + esc(i[0]) + '</b> ' + esc(i[1]); }).join(' | ') + '</p>';
}

function finPercentual(valor, casas) {
  var n = Number(valor);
  return (isFinite(n) ? n : 0).toFixed(casas) + '%';
}

async function detalhesContaV28(id) {
  var d = await finCarregaDetalhe(id);
  if (!d) return;
  var c = d.conta || {};
  var tipo = _tipoNormFront(c.tipo);
  var receita = tipo === 'RECEITA';
  var baixas = Array.isArray(d.baixas) ? d.baixas : [];
  var contraparte = finPrimeiroValor(c.contraparte, receita ? c.cliente_nome : c.fornecedor_nome);
  conteudo.innerHTML = head('Conta #' + id) +
    '<div class="actionbar no-print">' +
    '<button type="button" class="btn" onclick="finRecarregaLista(' + esc(JSON.stringify(tipo)) + ')">Voltar</button>' +
    (baixas.length ? '<button type="button" class="btn primary" onclick="imprimirReciboFinanceiroV28(' +
      esc(JSON.stringify(Number(id))) + ')">Imprimir recibo</button>' : '') +
    '</div>' +
    '<div class="mv-panel mv-fin-detalhe"><h3>' + esc(c.descricao) + '</h3>' +
    finLinhaDetalhe([[receita ? 'Cliente:' : 'Fornecedor:', finOuTraco(contraparte)]]) +
    finLinhaDetalhe([['Documento:', finOuTraco(c.numero_documento)], ['Emissão:', finOuTraco(c.emissao)],
      ['Competência:', finOuTraco(c.competencia)], ['Vencimento:', finOuTraco(c.vencimento)]]) +
    finLinhaDetalhe([['Valor:', moneyBR(c.valor)], ['Status:', finOuTraco(c.status)],
      ['Forma:', finOuTraco(c.forma_pagamento)], ['Cobrança:', finOuTraco(c.tipo_cobranca)]]) +
    finLinhaDetalhe([['Categoria:', finOuTraco(c.categoria)], ['Juros/dia:', finPercentual(c.taxa_juros_dia, 3)],
      ['Multa:', finPercentual(c.multa_percentual, 2)]]) +
    finLinhaDetalhe([['Observação:', finOuTraco(c.observacao)]]) +
    '</div>' +
    '<h3>Baixas</h3>' +
    negTable(['Data baixa', 'Principal', 'Juros', 'Desconto', 'Pago', 'Usuário'], baixas.map(function (b) {
      return [esc(b.pago_em), esc(moneyBR(b.principal_baixado || 0)), esc(moneyBR(b.juros)), esc(moneyBR(b.desconto)),
        esc(moneyBR(b.valor_pago)), esc(b.usuario_nome)];
    }));
}

// The receipt of the account's first settlement (an empty one when it has
// none), on a print sheet; the print dialog opens by itself once the sheet
// is on screen.
async function imprimirReciboFinanceiroV28(id) {
  var d = await finCarregaDetalhe(id);
  if (!d) return;
  var c = d.conta || {};
  var b = (Array.isArray(d.baixas) && d.baixas[0]) || {};
  var tipo = _tipoNormFront(c.tipo);
  var rotulo = function (texto) { return '<b>' + esc(texto) + '</b> '; };
  conteudo.innerHTML = '<div class="print-sheet mv-fin-recibo">' +
    '<div class="print-head"><h2>MERVANA</h2><h3>RECIBO</h3></div>' +
    '<p>Recebemos/Pagamos referente à conta <b>#' + esc(id) + '</b>.</p>' +
    '<p>' + rotulo('Descrição:') + esc(c.descricao) + '</p>' +
    '<p>' + rotulo('Documento:') + esc(finOuTraco(c.numero_documento)) + '<span class="mv-fin-espaco"></span>' +
    rotulo('Parcela:') + esc(finOuTraco(c.parcela)) + '</p>' +
    '<p>' + rotulo('Valor original:') + esc(moneyBR(finPrimeiroValor(b.valor_original, c.valor))) + '</p>' +
    '<p>' + rotulo('Juros:') + esc(moneyBR(b.juros || 0)) + '<span class="mv-fin-espaco"></span>' +
    rotulo('Desconto:') + esc(moneyBR(b.desconto || 0)) + '</p>' +
    '<h3>Valor pago: ' + esc(moneyBR(finPrimeiroValor(b.valor_pago, c.valor_pago, 0))) + '</h3>' +
    '<p>' + rotulo('Data da baixa:') + esc(finPrimeiroValor(b.pago_em, c.data_pagamento, '')) + '</p>' +
    '<p>' + rotulo('Operador:') + esc(b.usuario_nome) + '</p>' +
    '<p>' + esc(b.observacao) + '</p>' +
    '</div>' +
    '<div class="actionbar no-print">' +
    '<button type="button" class="btn primary" onclick="imprimirRelatorio()">Imprimir recibo</button>' +
    '<button type="button" class="btn" onclick="finRecarregaLista(' + esc(JSON.stringify(tipo)) + ')">Voltar</button>' +
    '</div>';
  setTimeout(function () { window.print(); }, 120);
}
