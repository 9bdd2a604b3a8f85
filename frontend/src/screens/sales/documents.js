// Viewing and printing one document: a finished sale, a sales order on the
// company-headed sheet, or a purchase order as a list of its fields.

function mvCampoDoc(rotulo, valor) {
  return '<div class="mv-docfield"><span>' + esc(rotulo) + '</span> <strong>' + esc(valor) + '</strong></div>';
}

async function verVenda(id, imprimir) {
  var venda;
  try {
    venda = await api('/vendas/' + encodeURIComponent(id));
  } catch (e) {
    alert(e.message);
    return;
  }
  var c = (venda && venda.cabecalho) || {};
  var itens = (venda && venda.itens) || [];
  var linhas = itens.map(function (i) {
    return '<tr><td>' + esc(i.codigo) + '</td><td>' + esc(i.produto) + '</td><td class="num">' + esc(qtdBR(i.quantidade)) +
      '</td><td class="num">' + moneyBR(i.preco_unitario) + '</td><td class="num">' + moneyBR(i.total) + '</td></tr>';
  }).join('');
  conteudo.innerHTML = head('Venda #' + id) +
    '<div class="mv-panel print-sheet">' +
    '<div class="print-head"><h2>MERVANA</h2><h3>Venda #' + esc(id) + '</h3></div>' +
    '<div class="mv-docgrid">' +
    mvCampoDoc('Data:', mvDataHoraBR(c.vendido_em)) + mvCampoDoc('Cliente:', c.cliente || 'Consumidor') +
    mvCampoDoc('Vendedor:', c.vendedor || '-') + mvCampoDoc('Loja:', c.unidade) +
    mvCampoDoc('Depósito:', c.deposito) + mvCampoDoc('Origem:', c.origem || 'PDV') +
    mvCampoDoc('Pagamento:', c.forma_pagamento) + mvCampoDoc('Status:', c.status) +
    '</div>' +
    '<div class="mv-tablewrap"><table class="mv-doctable"><thead><tr><th>Código</th><th>Produto</th>' +
    '<th class="num">Qtd.</th><th class="num">Preço</th><th class="num">Total</th></tr></thead><tbody>' + linhas +
    '</tbody></table></div>' +
    '<div class="docsummary">Subtotal: ' + moneyBR(c.subtotal) + '<br>Desconto: ' + moneyBR(c.desconto) +
    '<br><span class="total">TOTAL: ' + moneyBR(c.total) + '</span></div>' +
    (c.observacao ? '<p class="mv-docnote"><strong>Observação:</strong> ' + esc(c.observacao) + '</p>' : '') +
    '</div>' +
    '<div class="actionbar no-print">' +
    '<button type="button" class="btn" onclick="abrir(\'business\', \'Abrir Central de Negócios\')">Voltar</button>' +
    '<button type="button" class="btn primary" onclick="imprimirRelatorio()">Imprimir venda</button>' +
    '<button type="button" class="btn primary" onclick="mvAcao(\'emitirNFeVenda\', ' + esc(JSON.stringify(id)) + ')">Emitir NF-e</button>' +
    '</div>';
  if (imprimir) setTimeout(imprimirRelatorio, 120);
}

async function verDocumento(tipo, id, imprimir) {
  var caminho = tipo === 'pedido' ? '/pedidos-venda/' : tipo === 'pedcompra' ? '/pedidos-compra/' : null;
  if (!caminho) {
    alert('Tipo de documento inválido.');
    return;
  }
  var doc;
  try {
    doc = await api(caminho + encodeURIComponent(id));
  } catch (e) {
    alert(e.message);
    return;
  }
  doc = doc || {};
  var cab = doc.cabecalho || doc.compra || doc.pedido || doc.venda || doc;
  var itens = doc.itens || [];
  if (tipo === 'pedido') await mvFolhaPedido(id, cab, itens);
  else mvListaPedidoCompra(id, cab, itens);
  if (imprimir) setTimeout(imprimirRelatorio, 150);
}

function mvListaPedidoCompra(id, cab, itens) {
  var campos = Object.keys(cab).filter(function (k) { return k !== 'senha_hash'; }).map(function (k) {
    var v = cab[k];
    var texto = v === null || v === undefined ? '' : typeof v === 'object' ? JSON.stringify(v) : String(v);
    // Moments and days read as the shop reads them; other values as they are.
    if (typeof v === 'string' && mvLeData(v)) texto = mvDataHoraBR(v);
    return '<div class="mv-docfield"><strong>' + esc(k.replace(/_/g, ' ')) + '</strong>: ' + esc(texto) + '</div>';
  }).join('');
  var tabela = '';
  if (itens.length) {
    tabela = '<h3>Itens</h3>' + negTable(['Produto', 'Qtd.', 'Preço/Custo', 'Total'], itens.map(function (i) {
      var preco = i.preco_unitario != null ? i.preco_unitario : i.custo_unitario != null ? i.custo_unitario : i.preco;
      return [esc(i.produto || i.nome || i.produto_id), esc(qtdBR(i.quantidade)), mvUnitarioBR(preco), moneyBR(i.total)];
    }));
  }
  conteudo.innerHTML = head('Pedido de Compra #' + id) +
    '<div class="actionbar no-print"><button type="button" class="btn primary" onclick="imprimirRelatorio()">Imprimir</button></div>' +
    '<div class="mv-panel print-sheet"><div class="mv-docfields">' + campos + '</div>' + tabela + '</div>';
}

async function mvFolhaPedido(id, cab, itens) {
  var emp = {};
  try { emp = (await api('/empresa')) || {}; } catch (e) { emp = {}; }
  var nome = emp.nome_fantasia || emp.razao_social || 'MERVANA';
  var contato = [emp.documento, emp.telefone, emp.email].filter(function (v) { return v; }).join(' • ');
  var status = String(cab.status || '').toUpperCase();
  var data = mvDataHoraBR(cab.criado_em);
  var celula = function (rotulo, valor) {
    return '<div class="mv-order-cell"><div class="mv-order-cap">' + esc(rotulo) + '</div><strong>' + esc(valor) + '</strong></div>';
  };
  var acoes = '<button type="button" class="btn primary" onclick="imprimirRelatorio()">Imprimir pedido</button>';
  if (status === 'ABERTO') {
    acoes += '<button type="button" class="btn primary" onclick="mvAcao(\'abrirFinalizacaoPedido\', ' + esc(JSON.stringify(id)) +
      ', ' + esc(JSON.stringify(cab.forma_pagamento || 'DINHEIRO')) + ')">Finalizar pedido / lançar no caixa</button>';
  }
  if (isAdmin() && status === 'FINALIZADO') {
    acoes += '<button type="button" class="btn primary" onclick="mvAcao(\'emitirNFePedido\', ' + esc(JSON.stringify(id)) + ')">Emitir NF-e</button>';
  }
  var linhas = itens.map(function (i) {
    var preco = i.preco_unitario != null ? i.preco_unitario : i.preco != null ? i.preco : 0;
    return '<tr><td>' + esc(i.codigo) + '</td><td>' + esc(i.produto || i.nome || i.produto_id) + '</td><td>' + esc(i.unidade || 'UN') +
      '</td><td class="num">' + esc(qtdBR(i.quantidade)) + '</td><td class="num">' + mvUnitarioBR(preco) +
      '</td><td class="num">' + moneyBR(i.total) + '</td></tr>';
  }).join('');
  conteudo.innerHTML = head('Pedido de Venda #' + id) +
    '<div class="actionbar no-print">' + acoes + '</div>' +
    '<div class="print-sheet mv-order-sheet">' +
    '<div class="mv-order-head"><div class="mv-order-logo">' + esc(nome.slice(0, 2).toUpperCase()) + '</div>' +
    '<div class="mv-order-company"><h2>' + esc(nome) + '</h2><div>' + esc(emp.razao_social) + '</div><div>' + esc(contato) +
    '</div><div>' + esc(emp.endereco) + '</div></div></div>' +
    '<div class="mv-order-title">Pedido ' + esc(id) + '</div>' +
    '<div class="mv-order-info">' +
    celula('Cliente', cab.cliente || 'Consumidor Final') + celula('Data', data) +
    celula('Vendedor', cab.vendedor || '-') + celula('Loja', cab.unidade) +
    celula('Pagamento', cab.forma_pagamento) + celula('Status', status || 'ABERTO') +
    '</div>' +
    '<table class="mv-order-items"><thead><tr><th>Código</th><th>Descrição do produto/serviço</th><th>Un.</th>' +
    '<th class="num">Qtd.</th><th class="num">Valor unitário</th><th class="num">Valor total</th></tr></thead><tbody>' + linhas +
    '</tbody></table>' +
    '<div class="mv-order-totals">' +
    '<div><span>Subtotal</span><strong>' + moneyBR(cab.subtotal) + '</strong></div>' +
    '<div><span>Desconto</span><strong>' + moneyBR(cab.desconto) + '</strong></div>' +
    '<div class="mv-order-grand"><span>Total do pedido</span><strong>' + moneyBR(cab.total) + '</strong></div>' +
    '</div>' +
    (cab.observacao ? '<div class="mv-order-notes"><strong>Observações</strong><div>' + esc(cab.observacao) + '</div></div>' : '') +
    '</div>';
}
