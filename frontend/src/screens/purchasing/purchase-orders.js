// "Pedidos de Compra": the unit's purchase orders, the form of a new order,
// and the receipt of an order into a deposit, which the service books as a
// purchase (stock, costs, payables). The order's discount and payment term
// are the service's to apply; the page sends them as typed.

registrarTela({ funcao: 'pedidosCompra', titulo: 'Pedidos de Compra', chaves: { pedcompra: 'compras_criar' } });

var pcItens = [];          // the items of the open new order form
var _pcProdutos = [];      // the products the open form offers

async function pedidosCompra(titulo) {
  titulo = titulo || 'Pedidos de Compra';
  var vez = mvTelaVez;
  var lista;
  try {
    lista = await api('/pedidos-compra?unidade_id=' + encodeURIComponent(unidadeId));
  } catch (e) {
    // The screen on display stays; the message says why the list did not come.
    alert(e.message);
    return;
  }
  // Another screen opened while the list was on its way.
  if (vez !== mvTelaVez) return;
  var linhas = (Array.isArray(lista) ? lista : []).map(pcLinhaHtml);
  conteudo.innerHTML = head(titulo) +
    '<div class="toolbar"><button type="button" class="btn primary" onclick="novoPedidoCompra()">' +
    'Novo pedido de compra</button></div>' +
    comprasTabelaHtml('pcTabela', ['Nº', 'Data', 'Fornecedor', 'Previsão', 'Status', 'Total', 'Ações']);
  mvPreencheEmPartes($id('pcTabela').tBodies[0], linhas);
}

function pcLinhaHtml(p) {
  var id = esc(JSON.stringify(p.id));
  var recebido = p.compra_id !== null && p.compra_id !== undefined && p.compra_id !== '';
  var acoes = '<button type="button" class="btn" onclick="verDocumento(\'pedcompra\', ' + id + ')">Abrir</button>' +
    '<button type="button" class="btn" onclick="verDocumento(\'pedcompra\', ' + id + ', true)">Imprimir pedido</button>' +
    (recebido ? '<span class="mv-pc-recebido">Compra #' + esc(p.compra_id) + '</span>'
      : '<button type="button" class="btn" onclick="receberPedidoCompra(' + id + ')">Receber mercadoria</button>');
  return '<tr>' + [esc(p.id), esc(mvDataHoraBR(p.criado_em)), esc(p.fornecedor), esc(mvDataBR(p.previsao_entrega)), esc(p.status),
    esc(moneyBR(p.total)), acoes].map(function (c) { return '<td>' + c + '</td>'; }).join('') + '</tr>';
}

async function novoPedidoCompra() {
  var lidos;
  try {
    lidos = await Promise.all([api('/fornecedores'), api('/produtos?unidade_id=' + encodeURIComponent(unidadeId))]);
  } catch (e) {
    alert(e.message);
    return;
  }
  var fornecedores = ativosOferecidos(lidos[0], null);
  _pcProdutos = Array.isArray(lidos[1]) ? lidos[1] : [];
  pcItens = [];
  openModal('Novo Pedido de Compra',
    '<div class="formgrid">' +
    comprasCampo('Fornecedor', 'pcFornecedor', '<select id="pcFornecedor">' + opt(fornecedores, null, 'Não informado') +
      '</select>') +
    comprasCampo('Previsão de entrega', 'pcPrevisao', '<input id="pcPrevisao" type="date">') +
    comprasCampo('Prazo pagamento (dias)', 'pcPrazo', mvCampoNumero('pcPrazo', 0, 'inteiro')) +
    comprasCampo('Forma de pagamento', 'pcForma', '<input id="pcForma" type="text">') +
    comprasCampo('Buscar produto', 'pcBusca', comprasBuscaHtml('pcBusca', '_pcProdutos', 'pcProduto', 'pcCusto',
      'pcAdicionarItem'), 'span2') +
    comprasCampo('Produto', 'pcProduto', '<select id="pcProduto" onchange="pcAtualizaPreco()">' +
      comprasOpcoesProdutos(_pcProdutos) + '</select>', 'span2') +
    comprasCampo('Quantidade', 'pcQtd', mvCampoNumero('pcQtd', 1, 'quantidade')) +
    comprasCampo('Custo unitário', 'pcCusto', mvCampoNumero('pcCusto', null, 'preco')) +
    comprasCampo('Desconto', 'pcDesconto', mvCampoNumero('pcDesconto', 0, 'moeda')) +
    comprasCampo('Observação', 'pcObs', '<textarea id="pcObs" rows="3"></textarea>', 'span2') +
    '</div>' +
    '<div class="actionbar"><button type="button" class="btn" onclick="pcAdicionarItem()">Adicionar produto</button></div>' +
    '<div id="pcItensTabela"></div>',
    '<button type="button" class="btn" onclick="closeModal()">Cancelar</button>' +
    '<button type="button" class="btn primary" id="pcSalvar" onclick="salvarPedidoCompraV28()">' +
    'Salvar pedido de compra</button>');
  pcAtualizaPreco();
  renderPcItens();
}

// The chosen product's cost into "Custo unitário".
function pcAtualizaPreco() {
  comprasCustoNoCampo(_pcProdutos, 'pcProduto', 'pcCusto');
}

function pcAdicionarItem() {
  if (comprasAdicionaItem(pcItens, _pcProdutos, 'pcProduto', 'pcQtd', 'pcCusto', { desconto: 0 })) renderPcItens();
}

function pcRemoverItem(indice) {
  pcItens.splice(indice, 1);
  renderPcItens();
}

function renderPcItens() {
  var alvo = $id('pcItensTabela');
  if (!alvo) return;
  var corpo = pcItens.length ? pcItens.map(function (i, indice) {
    return '<tr><td>' + esc(i.nome) + '</td><td>' + esc(qtdBR(i.quantidade)) + '</td><td>' + esc(mvUnitarioBR(i.preco)) +
      '</td><td>' + esc(moneyBR(comprasCentavosItem(i) / 100)) + '</td><td><button type="button" class="btn" onclick="pcRemoverItem(' +
      indice + ')">Remover</button></td></tr>';
  }).join('') : '<tr><td colspan="5">Nenhum item adicionado.</td></tr>';
  alvo.innerHTML = '<div class="mv-tablewrap"><table class="neg-table"><thead><tr><th>Produto</th><th>Qtd.</th>' +
    '<th>Custo</th><th>Total</th><th></th></tr></thead><tbody>' + corpo + '</tbody></table></div>';
}

async function salvarPedidoCompraV28() {
  if (!pcItens.length) {
    alert('Adicione pelo menos um item.');
    return;
  }
  var prazo = comprasNumero('pcPrazo', 0);
  var desconto = comprasNumero('pcDesconto', 0);
  if (prazo === null || desconto === null) return;
  var fornecedor = $id('pcFornecedor').value;
  var corpo = {
    unidade_id: unidadeId,
    fornecedor_id: fornecedor === '' ? null : Number(fornecedor),
    previsao_entrega: $id('pcPrevisao').value,
    prazo_pagamento_dias: prazo,
    forma_pagamento: comprasTexto('pcForma'),
    desconto: desconto,
    observacao: comprasTexto('pcObs'),
    itens: comprasItensDoCorpo(pcItens)
  };
  var feito = await mvEnviaUmaVez('pcSalvar', function () {
    return api('/pedidos-compra', { method: 'POST', body: JSON.stringify(corpo) });
  });
  if (!feito) return;
  closeModal();
  pcItens = [];
  await pedidosCompra();
}

async function receberPedidoCompra(id) {
  var depositos;
  try {
    depositos = await api('/depositos?unidade_id=' + encodeURIComponent(unidadeId));
  } catch (e) {
    alert(e.message);
    return;
  }
  depositos = Array.isArray(depositos) ? depositos : [];
  openModal('Receber Mercadoria',
    '<div class="formgrid">' +
    comprasCampo('Depósito', 'rcDeposito', '<select id="rcDeposito">' + opt(depositos, depositos.length ? depositos[0].id : null) +
      '</select>') +
    comprasCampo('Documento', 'rcDocumento', '<input id="rcDocumento" type="text">') +
    comprasCampo('Forma de pagamento', 'rcForma', '<input id="rcForma" type="text">') +
    comprasCampo('Vencimento', 'rcVencimento', '<input id="rcVencimento" type="date">') +
    comprasCampo('Observação', 'rcObs', '<textarea id="rcObs" rows="3"></textarea>', 'span2') +
    '</div>',
    '<button type="button" class="btn" onclick="closeModal()">Cancelar</button>' +
    '<button type="button" class="btn primary" id="rcConfirmar" onclick="confirmarRecebimentoPC(' + esc(JSON.stringify(id)) +
    ')">Receber mercadoria</button>');
}

async function confirmarRecebimentoPC(id) {
  var deposito = $id('rcDeposito').value;
  var corpo = {
    deposito_id: deposito === '' ? null : Number(deposito),
    documento: comprasTexto('rcDocumento'),
    forma_pagamento: comprasTexto('rcForma'),
    vencimento: $id('rcVencimento').value,
    observacao: comprasTexto('rcObs')
  };
  var feito = await mvEnviaUmaVez('rcConfirmar', function () {
    return api('/pedidos-compra/' + encodeURIComponent(id) + '/receber', { method: 'POST', body: JSON.stringify(corpo) });
  });
  if (!feito) return;
  closeModal();
  await pedidosCompra();
}
