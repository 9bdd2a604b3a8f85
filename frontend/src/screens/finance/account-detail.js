// One account with its settlements (each with its receipt, and its reversal
// while it stands), and the receipt of one settlement, printed from a sheet
// of its own.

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

// The settlements of the detail last shown, for the reversal's confirmation.
var _finV28Baixas = [];

// A reversed settlement is kept, marked with when it was reversed.
function finBaixaEstornada(b) {
  return Boolean(b && b.estornada_em);
}

// The settlement a receipt prints: the one asked for; else the latest that
// still stands (the one a "Imprimir recibo" of the account means), else the
// first listed.
function finBaixaDoRecibo(baixas, baixaId) {
  if (baixaId !== undefined && baixaId !== null) {
    return baixas.find(function (b) { return Number(b.id) === Number(baixaId); });
  }
  var vigentes = baixas.filter(function (b) { return !finBaixaEstornada(b); });
  return vigentes.length ? vigentes[vigentes.length - 1] : baixas[0];
}

function finAcoesDaBaixa(contaId, b) {
  if (finBaixaEstornada(b)) return '';
  var args = esc(JSON.stringify(Number(contaId))) + ', ' + esc(JSON.stringify(Number(b.id)));
  return '<button type="button" class="btn" onclick="imprimirReciboFinanceiroV28(' + args + ')">Recibo</button>' +
    '<button type="button" class="btn" id="finEstornar' + esc(b.id) + '" onclick="estornarBaixaV28(' + args +
    ')">Estornar baixa</button>';
}

async function detalhesContaV28(id) {
  var d = await finCarregaDetalhe(id);
  if (!d) return;
  var c = d.conta || {};
  var tipo = _tipoNormFront(c.tipo);
  var receita = tipo === 'RECEITA';
  var baixas = Array.isArray(d.baixas) ? d.baixas : [];
  _finV28Baixas = baixas;
  var vigentes = baixas.filter(function (b) { return !finBaixaEstornada(b); });
  var contraparte = finPrimeiroValor(c.contraparte, receita ? c.cliente_nome : c.fornecedor_nome);
  conteudo.innerHTML = head('Conta #' + id) +
    '<div class="actionbar no-print">' +
    '<button type="button" class="btn" onclick="finRecarregaLista(' + esc(JSON.stringify(tipo)) + ')">Voltar</button>' +
    (vigentes.length ? '<button type="button" class="btn primary" onclick="imprimirReciboFinanceiroV28(' +
      esc(JSON.stringify(Number(id))) + ')">Imprimir recibo</button>' : '') +
    '</div>' +
    '<div class="mv-panel mv-fin-detalhe"><h3>' + esc(c.descricao) + '</h3>' +
    finLinhaDetalhe([[receita ? 'Cliente:' : 'Fornecedor:', finOuTraco(contraparte)]]) +
    finLinhaDetalhe([['Documento:', finOuTraco(c.numero_documento)], ['Emissão:', finOuTraco(mvDataBR(c.emissao))],
      ['Competência:', finOuTraco(mvDataBR(c.competencia))], ['Vencimento:', finOuTraco(mvDataBR(c.vencimento))]]) +
    finLinhaDetalhe([['Valor:', moneyBR(c.valor)], ['Status:', finOuTraco(c.status)],
      ['Forma:', finOuTraco(c.forma_pagamento)], ['Cobrança:', finOuTraco(c.tipo_cobranca)]]) +
    finLinhaDetalhe([['Categoria:', finOuTraco(c.categoria)], ['Juros/dia:', finPercentual(c.taxa_juros_dia, 3)],
      ['Multa:', finPercentual(c.multa_percentual, 2)]]) +
    finLinhaDetalhe([['Observação:', finOuTraco(c.observacao)]]) +
    '</div>' +
    '<h3>Baixas</h3>' +
    negTable(['Data baixa', 'Principal', 'Juros', 'Desconto', 'Pago', 'Usuário', 'Estorno', 'Ações'],
      baixas.map(function (b) {
        var estorno = finBaixaEstornada(b)
          ? 'Estornada em ' + mvDataHoraBR(b.estornada_em) + (b.estornada_por_nome ? ' por ' + b.estornada_por_nome : '') +
            (b.motivo_estorno ? ': ' + b.motivo_estorno : '')
          : '-';
        return [esc(mvDataHoraBR(b.pago_em)), esc(moneyBR(b.principal_baixado || 0)), esc(moneyBR(b.juros)), esc(moneyBR(b.desconto)),
          esc(moneyBR(b.valor_pago)), esc(b.usuario_nome), esc(estorno), finAcoesDaBaixa(id, b)];
      }));
}

// Undoes a settlement: the service keeps it, marked reversed, and opens its
// principal again; the detail is then shown anew.
async function estornarBaixaV28(contaId, baixaId) {
  var b = _finV28Baixas.find(function (x) { return Number(x.id) === Number(baixaId); }) || {};
  if (!confirm('Estornar a baixa de ' + moneyBR(b.valor_pago) + ' registrada em ' + mvDataHoraBR(b.pago_em) +
    '? O principal de ' + moneyBR(b.principal_baixado || 0) + ' volta a ficar em aberto e a baixa fica no histórico ' +
    'como estornada.')) return;
  var feito = await mvEnviaUmaVez('finEstornar' + baixaId, function () {
    return api('/financeiro-v28/contas/' + encodeURIComponent(contaId) + '/baixas/' + encodeURIComponent(baixaId) +
      '/estornar', { method: 'POST', body: '{}' });
  });
  if (feito) await detalhesContaV28(contaId);
}

// The receipt of one settlement of the account (`baixaId`; without it, the
// latest that stands; an empty one when there is none), on a print sheet;
// the print dialog opens by itself once the sheet is on screen.
async function imprimirReciboFinanceiroV28(id, baixaId) {
  var d = await finCarregaDetalhe(id);
  if (!d) return;
  var c = d.conta || {};
  var b = finBaixaDoRecibo(Array.isArray(d.baixas) ? d.baixas : [], baixaId) || {};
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
    '<p>' + rotulo('Data da baixa:') + esc(mvDataHoraBR(finPrimeiroValor(b.pago_em, c.data_pagamento, ''))) + '</p>' +
    '<p>' + rotulo('Operador:') + esc(b.usuario_nome) + '</p>' +
    '<p>' + esc(b.observacao) + '</p>' +
    (finBaixaEstornada(b) ? '<h3>BAIXA ESTORNADA em ' + esc(mvDataHoraBR(b.estornada_em)) + '</h3>' : '') +
    '</div>' +
    '<div class="actionbar no-print">' +
    '<button type="button" class="btn primary" onclick="imprimirRelatorio()">Imprimir recibo</button>' +
    '<button type="button" class="btn" onclick="finRecarregaLista(' + esc(JSON.stringify(tipo)) + ')">Voltar</button>' +
    '</div>';
  setTimeout(function () { window.print(); }, 120);
}
