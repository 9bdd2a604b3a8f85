// The sales order form: a new order, or the administrator's edit of an
// existing one (reopened first when it is no longer open, the service
// reversing stock and finance). Lines are kept per product and price, so one
// product may stand on several lines at different prices. The totals shown
// are a guide; the service computes the order's own.

var _pvItens = [];        // the form's lines: produto_id, nome, quantidade, preco, desconto
var _pvProdutos = [];     // the products the form offers
var _pvClientes = [];
var _pvVendedores = [];   // the sellers the form offers (active ones)

var PV_FORMAS = ['DINHEIRO', 'PIX', 'CARTAO', 'PRAZO'];

// Products and sellers of a unit and every client, for the form.
async function pvCarregaListas(unidade) {
  var u = encodeURIComponent(unidade);
  var r = await Promise.all([api('/produtos?unidade_id=' + u), api('/clientes'), api('/vendedores?unidade_id=' + u)]);
  _pvProdutos = Array.isArray(r[0]) ? r[0] : [];
  _pvClientes = ativosOferecidos(r[1], null);
  return Array.isArray(r[2]) ? r[2] : [];
}

async function novoPedidoVenda() {
  var vendedores;
  try {
    vendedores = await pvCarregaListas(unidadeId);
  } catch (e) {
    alert(e.message);
    return;
  }
  _pvVendedores = vendedoresOferecidos(vendedores, null);
  _pvItens = [];
  conteudo.innerHTML = head('Novo pedido de venda') +
    pvPainelHtml({ forma_pagamento: 'DINHEIRO', parcelas: 1, desconto: 0 },
      '<button type="button" class="btn" onclick="pedidosVenda()">Cancelar</button>' +
      '<button type="button" class="btn primary" id="pvSalvarBtn" onclick="pvSalvar()">Salvar pedido</button>');
  pvFiltrar('');
  pvRender();
}

async function editarPedidoVendaAdmin(id) {
  var pedido, vendedores;
  try {
    pedido = await api('/pedidos-venda/' + encodeURIComponent(id));
    var status = String(((pedido && pedido.cabecalho) || {}).status || '');
    if (status.toUpperCase() !== 'ABERTO') {
      if (!confirm('O pedido #' + id + ' está ' + status + '. Para editar, o sistema precisa reabri-lo e estornar ' +
          'automaticamente estoque/financeiro quando aplicável. Continuar?')) return;
      await api('/pedidos-venda/' + encodeURIComponent(id) + '/reabrir', { method: 'POST' });
      pedido = await api('/pedidos-venda/' + encodeURIComponent(id));
    }
    vendedores = await pvCarregaListas(((pedido && pedido.cabecalho) || {}).unidade_id);
  } catch (e) {
    // The screen on display stays.
    alert(e.message);
    return;
  }
  var cab = pedido.cabecalho || {};
  // The order's own client and seller stay offered, deactivated or not.
  _pvClientes = ativosOferecidos(_pvClientes, cab.cliente_id, cab.cliente);
  _pvVendedores = vendedoresOferecidos(vendedores, cab.vendedor_id, cab.vendedor);
  _pvItens = (pedido.itens || []).map(function (i) {
    return {
      produto_id: i.produto_id, nome: i.produto, quantidade: Number(i.quantidade), preco: Number(i.preco_unitario),
      desconto: Number(i.desconto) || 0
    };
  });
  conteudo.innerHTML = head('Editar pedido #' + id) +
    '<div class="notice"><strong>Edição administrativa.</strong> Alterações ficam registradas no histórico. ' +
    'Pedido com NF-e autorizada não pode ser alterado.</div>' +
    pvPainelHtml(cab,
      '<button type="button" class="btn" onclick="pedidosVenda()">Cancelar</button>' +
      '<button type="button" class="btn primary" id="pvSalvarBtn" onclick="pvSalvarEdicao(' + esc(JSON.stringify(id)) +
      ', ' + esc(JSON.stringify(cab.unidade_id)) + ')">Salvar alterações</button>');
  pvFiltrar('');
  pvRender();
}

function pvCampo(rotulo, id, controle, largura) {
  return '<div class="field' + (largura ? ' ' + largura : '') + '"><label for="' + id + '">' + esc(rotulo) + '</label>' +
    controle + '</div>';
}

// The form's panel, filled from an order header (defaults for a new order).
function pvPainelHtml(cab, botoes) {
  var forma = String(cab.forma_pagamento || 'DINHEIRO').toUpperCase();
  var formas = PV_FORMAS.slice();
  // A form the service knows but this list does not is kept, not changed unseen.
  if (formas.indexOf(forma) === -1) formas.push(forma);
  var parcelas = Number(cab.parcelas) >= 1 ? Number(cab.parcelas) : 1;
  var desconto = cab.desconto === null || cab.desconto === undefined ? 0 : cab.desconto;
  return '<div class="mv-panel mv-pv-form">' +
    '<div class="formgrid">' +
    pvCampo('Cliente', 'pvCliente', '<select id="pvCliente">' + opt(_pvClientes, cab.cliente_id, 'Consumidor') + '</select>',
      'span2') +
    pvCampo('Vendedor', 'pvVendedor', '<select id="pvVendedor">' + opt(_pvVendedores, cab.vendedor_id, 'Nenhum') +
      '</select>') +
    '<div class="field mv-pv-pagamento"><div><label for="pvPagamento">Pagamento</label>' +
    '<select id="pvPagamento" onchange="pvFormaMudou()">' + formas.map(function (f) {
      return '<option value="' + esc(f) + '"' + (f === forma ? ' selected' : '') + '>' + esc(f) + '</option>';
    }).join('') + '</select></div>' +
    '<div><label for="pvParcelas">Parcelas</label>' +
    mvCampoNumero('pvParcelas', parcelas, 'inteiro', forma === 'PRAZO' ? '' : ' disabled') + '</div></div>' +
    '</div>' +
    '<h3 class="mv-pv-produtos">Produtos</h3>' +
    '<div class="toolbar mv-pv-itembar">' +
    '<input id="pvBusca" type="search" class="mv-pv-busca" placeholder="Código, código de barras ou produto" ' +
    'autocomplete="off" oninput="pvFiltrar(this.value)">' +
    '<select id="pvProduto" class="mv-pv-produto" aria-label="Produto" onchange="pvCarregarPreco()"></select>' +
    mvCampoNumero('pvQtd', 1, 'quantidade', ' aria-label="Quantidade"') +
    mvCampoNumero('pvPreco', null, 'preco', ' placeholder="Preço" aria-label="Preço"') +
    '<button type="button" class="btn primary" onclick="pvAdicionar()">Adicionar</button>' +
    '</div>' +
    '<div id="pvItensTabela"></div>' +
    '<div class="formgrid mv-pv-fecho">' +
    pvCampo('Desconto', 'pvDesconto', mvCampoNumero('pvDesconto', desconto, 'moeda', ' oninput="pvRender()"')) +
    pvCampo('Observação', 'pvObs', '<textarea id="pvObs" rows="3">' + esc(cab.observacao) + '</textarea>', 'span2') +
    pvCampo('Observação interna', 'pvObsInterna', '<textarea id="pvObsInterna" rows="3">' + esc(cab.observacao_interna) +
      '</textarea>', 'span2') +
    '</div>' +
    '<div class="docsummary">Subtotal: <span id="pvSubtotal"></span><br>' +
    '<span class="total">TOTAL: <span id="pvTotal"></span></span></div>' +
    '<div class="actionbar">' + botoes + '</div>' +
    '<div class="mv-formmsg" id="pvMsg"></div>' +
    '</div>';
}

// Instalments are for orders on account only.
function pvFormaMudou() {
  var parcelas = $id('pvParcelas');
  if (parcelas) parcelas.disabled = $id('pvPagamento').value !== 'PRAZO';
}

function pvRotuloProduto(p) {
  return (p.codigo === null || p.codigo === undefined ? '' : p.codigo) + ' - ' +
    (p.nome === null || p.nome === undefined ? '' : p.nome) + ' — ' + moneyBR(p.preco);
}

// The product select holds the kept products whose code, barcode or name
// contains the text; the price field follows the product now selected.
function pvFiltrar(texto) {
  var termo = mvDobra(texto);
  var html = '';
  _pvProdutos.forEach(function (p) {
    var casa = !termo || [p.codigo, p.codigo_barras, p.nome].some(function (v) {
      return v !== null && v !== undefined && mvDobra(v).indexOf(termo) !== -1;
    });
    if (casa) html += '<option value="' + esc(p.id) + '">' + esc(pvRotuloProduto(p)) + '</option>';
  });
  var select = $id('pvProduto');
  if (!select) return;
  select.innerHTML = html;
  pvCarregarPreco();
}

function pvProdutoEscolhido() {
  var select = $id('pvProduto');
  if (!select || select.value === '') return null;
  return _pvProdutos.find(function (p) { return String(p.id) === select.value; }) || null;
}

function pvCarregarPreco() {
  var p = pvProdutoEscolhido();
  var campo = $id('pvPreco');
  if (!campo) return;
  var preco = p ? Number(p.preco) : NaN;
  mvPoeNumero(campo, p ? (isFinite(preco) ? preco : 0) : null, 'preco');
}

// A number field's value; empty gives NaN, a text that is no number null
// (marked at its field, unless read `silencioso` as the totals are).
function pvNumero(id, silencioso) {
  return mvLeNumero(id, { vazio: NaN, silencioso: silencioso });
}

function pvAdicionar() {
  var p = pvProdutoEscolhido();
  var quantidade = pvNumero('pvQtd');
  var preco = pvNumero('pvPreco');
  if (quantidade === null || preco === null) return;
  if (!p || !(quantidade > 0) || !(preco >= 0)) {
    alert('Informe produto, quantidade e preço.');
    return;
  }
  // Prices compared in ten-thousandths and quantities summed in thousandths
  // (their own precisions), so 0.1 + 0.2 is 0.3 and 18.9 typed equals 18.90 listed.
  var item = _pvItens.find(function (i) {
    return String(i.produto_id) === String(p.id) && Math.round(i.preco * 10000) === Math.round(preco * 10000);
  });
  if (item) item.quantidade = Math.round(item.quantidade * 1000 + quantidade * 1000) / 1000;
  else _pvItens.push({ produto_id: p.id, nome: p.nome, quantidade: quantidade, preco: preco, desconto: 0 });
  pvRender();
}

function pvRemover(indice) {
  _pvItens.splice(indice, 1);
  pvRender();
}

// The table and the summary. Item discounts do not enter the totals shown.
function pvRender() {
  var alvo = $id('pvItensTabela');
  if (!alvo) return;
  var centavos = 0;
  var linhas = _pvItens.map(function (i, n) {
    var linha = mvCentavosLinha(i.preco, i.quantidade);
    centavos += linha;
    return [esc(i.nome), '<span class="num">' + esc(qtdBR(i.quantidade)) + '</span>', esc(mvUnitarioBR(i.preco)),
      esc(moneyBR(linha / 100)), '<button type="button" class="btn" onclick="pvRemover(' + n + ')">Remover</button>'];
  });
  alvo.innerHTML = negTable(['Produto', 'Qtd.', 'Preço', 'Total', ''], linhas);
  var desconto = pvNumero('pvDesconto', true);
  var descontoCentavos = desconto !== null && isFinite(desconto) ? Math.round(desconto * 100) : 0;
  $id('pvSubtotal').textContent = moneyBR(centavos / 100);
  $id('pvTotal').textContent = moneyBR(Math.max(0, centavos - descontoCentavos) / 100);
}

function pvIdOuNulo(id) {
  var v = $id(id).value;
  return v === '' ? null : Number(v);
}

// The order body from the form. The discount goes as typed (empty sends 0),
// also when it is larger than the subtotal: the service answers for it.
// Null when a number typed is no number (marked at its field).
function pvCorpo(unidade) {
  var forma = $id('pvPagamento').value;
  var desconto = pvNumero('pvDesconto');
  // The instalments' field is closed but for orders on account.
  var parcelas = forma === 'PRAZO' ? pvNumero('pvParcelas') : 1;
  if (desconto === null || parcelas === null) return null;
  return {
    unidade_id: unidade,
    cliente_id: pvIdOuNulo('pvCliente'),
    vendedor_id: pvIdOuNulo('pvVendedor'),
    forma_pagamento: forma,
    parcelas: isFinite(parcelas) ? parcelas : 1,
    desconto: isFinite(desconto) ? desconto : 0,
    observacao: $id('pvObs').value,
    observacao_interna: $id('pvObsInterna').value,
    itens: _pvItens.map(function (i) {
      return { produto_id: i.produto_id, quantidade: i.quantidade, preco: i.preco, desconto: i.desconto || 0 };
    })
  };
}

// Sends the form once (its button held off meanwhile); a refusal goes to the
// message line and the form keeps what was typed. Answers the service's
// answer, or null after a refusal.
async function pvEnvia(envio) {
  var msg = $id('pvMsg');
  if (!_pvItens.length) {
    msg.textContent = 'Adicione pelo menos um produto.';
    return null;
  }
  var botao = $id('pvSalvarBtn');
  msg.textContent = '';
  botao.disabled = true;
  try {
    return (await envio()) || {};
  } catch (e) {
    msg.textContent = e.message;
    return null;
  } finally {
    botao.disabled = false;
  }
}

async function pvSalvar() {
  var corpo = pvCorpo(unidadeId);
  if (!corpo) return;
  var r = await pvEnvia(function () {
    return api('/pedidos-venda', { method: 'POST', body: JSON.stringify(corpo) });
  });
  if (!r) return;
  _pvItens = [];
  await pedidosVenda();
  await verDocumento('pedido', r.id);
}

async function pvSalvarEdicao(id, unidade) {
  var corpo = pvCorpo(unidade);
  if (!corpo) return;
  var r = await pvEnvia(function () {
    return api('/pedidos-venda/' + encodeURIComponent(id), { method: 'PUT', body: JSON.stringify(corpo) });
  });
  if (!r) return;
  _pvItens = [];
  alert('Pedido #' + id + ' atualizado pelo administrador.');
  await pedidosVenda();
}
