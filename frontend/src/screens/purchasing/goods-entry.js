// "Entrada de Mercadoria / Compra Efetiva": goods that arrive without an
// order, booked at once as a purchase into a deposit of the unit. The page
// shows the items' total less the discount; the service books the purchase
// and judges the discount (one above the goods is refused with its message).
// The same menu function opens the purchase history for "Histórico de compras".

registrarTela({ funcao: 'compras', titulo: 'Entrada de Mercadoria', chaves: { compras: 'compras_criar' } });
// The history's key opens the same function with its own title, so it opens
// the history even when no menu label comes with it.
registrarTela({ funcao: 'compras', titulo: 'Histórico de compras', chaves: { histcompras: 'compras_ver' } });

var compraItensV28 = [];       // the items of the open goods entry
var _compraProdutosV28 = [];   // the products the goods entry offers

var COMPRA_TITULO = 'Entrada de Mercadoria / Compra Efetiva';
var COMPRA_PAGAMENTOS = ['DINHEIRO', 'PIX', 'CARTAO', 'PRAZO'];

async function compras(titulo) {
  if (String(titulo || '').toLowerCase().indexOf('histórico') !== -1) return historicoComprasV28();
  var vez = mvTelaVez;
  var lidos;
  try {
    lidos = await Promise.all([api('/fornecedores'), api('/produtos?unidade_id=' + encodeURIComponent(unidadeId)),
      api('/depositos?unidade_id=' + encodeURIComponent(unidadeId))]);
  } catch (e) {
    if (vez === mvTelaVez) conteudo.innerHTML = head(COMPRA_TITULO) + notice(e.message);
    return;
  }
  if (vez !== mvTelaVez) return;
  var fornecedores = ativosOferecidos(lidos[0], null);
  var depositos = Array.isArray(lidos[2]) ? lidos[2] : [];
  _compraProdutosV28 = Array.isArray(lidos[1]) ? lidos[1] : [];
  compraItensV28 = [];
  conteudo.innerHTML = head(COMPRA_TITULO) +
    '<div class="mv-panel mv-cp-entrada"><h3>Dados da compra</h3><div class="formgrid">' +
    comprasCampo('Fornecedor', 'cpFornecedor', '<select id="cpFornecedor">' +
      opt(fornecedores, null, 'Fornecedor não informado') + '</select>', 'span2') +
    comprasCampo('Documento / Nota', 'cpDocumento', '<input id="cpDocumento" type="text">') +
    comprasCampo('Pagamento', 'cpPagamento', '<select id="cpPagamento">' + COMPRA_PAGAMENTOS.map(function (f) {
      return '<option value="' + f + '"' + (f === 'PRAZO' ? ' selected' : '') + '>' + f + '</option>';
    }).join('') + '</select>') +
    comprasCampo('Vencimento (se a prazo)', 'cpVencimento', '<input id="cpVencimento" type="date">') +
    comprasCampo('Estoque / Depósito de entrada', 'cpDeposito', '<select id="cpDeposito">' +
      opt(depositos, depositos.length ? depositos[0].id : null) + '</select>', 'span2') +
    '</div>' +
    '<h3>Itens</h3><div class="formgrid">' +
    comprasCampo('Buscar produto', 'cpBusca', comprasBuscaHtml('cpBusca', '_compraProdutosV28', 'cpProduto', 'cpCusto',
      'compraAddV28'), 'span2') +
    comprasCampo('Produto', 'cpProduto', '<select id="cpProduto" onchange="compraPrecoV28()">' +
      comprasOpcoesProdutos(_compraProdutosV28) + '</select>', 'span2') +
    comprasCampo('Qtd.', 'cpQtd', mvCampoNumero('cpQtd', 1, 'quantidade')) +
    comprasCampo('Custo unit.', 'cpCusto', mvCampoNumero('cpCusto', null, 'preco')) +
    '</div>' +
    '<div class="actionbar"><button type="button" class="btn" onclick="compraAddV28()">Adicionar</button>' +
    '<button type="button" class="btn" onclick="compraRemoverV28()">Remover item selecionado</button></div>' +
    '<div id="cpItensTabela"></div>' +
    '<div class="formgrid mv-cp-rodape">' +
    comprasCampo('Desconto', 'cpDesconto', mvCampoNumero('cpDesconto', 0, 'moeda', ' oninput="renderCompraItensV28()"')) +
    comprasCampo('Observação', 'cpObs', '<input id="cpObs" type="text">', 'span2') +
    '<div class="field mv-cp-total"><label>TOTAL</label><div id="cpTotal" class="metric">' + esc(moneyBR(0)) + '</div></div>' +
    '</div>' +
    '<div class="actionbar"><button type="button" class="btn primary" id="cpFinalizar" onclick="finalizarCompraV28()">' +
    'FINALIZAR COMPRA</button></div>' +
    '</div>';
  compraPrecoV28();
  renderCompraItensV28();
}

// The chosen product's cost into "Custo unit.".
function compraPrecoV28() {
  comprasCustoNoCampo(_compraProdutosV28, 'cpProduto', 'cpCusto');
}

function compraAddV28() {
  if (comprasAdicionaItem(compraItensV28, _compraProdutosV28, 'cpProduto', 'cpQtd', 'cpCusto', { sel: false })) {
    renderCompraItensV28();
  }
}

// A click on a row selects it alone.
function compraSelV28(indice) {
  compraItensV28.forEach(function (i, k) { i.sel = k === indice; });
  renderCompraItensV28();
}

function compraRemoverV28() {
  var indice = compraItensV28.findIndex(function (i) { return i.sel; });
  if (indice === -1) {
    alert('Selecione um item.');
    return;
  }
  compraItensV28.splice(indice, 1);
  renderCompraItensV28();
}

// The items' table and TOTAL: the items' sum less the discount, never below
// zero, in whole cents as the service books them.
function renderCompraItensV28() {
  var alvo = $id('cpItensTabela');
  if (!alvo) return;
  var soma = 0;
  var corpo = compraItensV28.length ? compraItensV28.map(function (i, indice) {
    var centavos = comprasCentavosItem(i);
    soma += centavos;
    return '<tr class="mv-cp-linha' + (i.sel ? ' sel' : '') + '" onclick="compraSelV28(' + indice + ')"><td>' +
      (i.sel ? '●' : '○') + '</td><td>' + esc(i.nome) + '</td><td>' + esc(qtdBR(i.quantidade)) + '</td><td>' +
      esc(mvUnitarioBR(i.preco)) + '</td><td>' + esc(moneyBR(centavos / 100)) + '</td></tr>';
  }).join('') : '<tr><td colspan="5">Nenhum item adicionado.</td></tr>';
  alvo.innerHTML = '<div class="mv-tablewrap"><table class="neg-table"><thead><tr><th></th><th>Produto</th><th>Qtd.</th>' +
    '<th>Custo unit.</th><th>Total</th></tr></thead><tbody>' + corpo + '</tbody></table></div>';
  var total = soma - Math.round((comprasNumero('cpDesconto', 0, true) || 0) * 100);
  // Not "-R$ 0,00" for a total that comes out as minus zero.
  $id('cpTotal').textContent = moneyBR(total > 0 ? total / 100 : 0);
}

async function finalizarCompraV28() {
  if (!compraItensV28.length) {
    alert('Adicione pelo menos um item.');
    return;
  }
  var desconto = comprasNumero('cpDesconto', 0);
  if (desconto === null) return;
  var fornecedor = $id('cpFornecedor').value;
  var deposito = $id('cpDeposito').value;
  var corpo = {
    unidade_id: unidadeId,
    deposito_id: deposito === '' ? null : Number(deposito),
    fornecedor_id: fornecedor === '' ? null : Number(fornecedor),
    documento: comprasTexto('cpDocumento'),
    forma_pagamento: $id('cpPagamento').value,
    // Sent whatever the payment form: the service decides what a due date means for it.
    vencimento: $id('cpVencimento').value,
    desconto: desconto,
    observacao: comprasTexto('cpObs'),
    itens: comprasItensDoCorpo(compraItensV28)
  };
  var resposta;
  var feito = await mvEnviaUmaVez('cpFinalizar', async function () {
    resposta = await api('/compras', { method: 'POST', body: JSON.stringify(corpo) });
  });
  if (!feito) return;
  alert('Compra #' + (resposta && resposta.id) + ' finalizada com sucesso.');
  compraItensV28 = [];
  await historicoComprasV28();
}
