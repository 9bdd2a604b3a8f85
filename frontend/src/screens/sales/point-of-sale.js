// The point of sale: products, then client and seller, then payment. The one
// operation that also works offline: the agent or the browser's offline layer
// keeps the sale and answers `offline`.

registrarTela({ funcao: 'pdv', titulo: 'Frente de Caixa', chaves: { pdv: 'pdv_vender' } });

var pdvP = [];            // the unit's products
var _pdvDeps = [];        // the unit's deposits
var _pdvTerms = [];       // the unit's cash terminals
var _pdvClientes = [];    // every client
var _pdvVend = [];        // the unit's sellers
var _pdvClienteId = null; // kept across sales until the page reloads
var _pdvVendedorId = null;

// Built once per opening, so a keystroke in the search only filters: per
// product the text searched in and its label, ready as HTML.
var _pdvBusca = [];
// The list shows every match but draws only the rows in view: a catalogue of
// thousands in the page at once would freeze it at every keystroke.
var _pdvFiltrados = [];   // indexes into pdvP of the products shown
var _pdvSel = -1;         // position of the selected one in _pdvFiltrados
var _pdvPrimeira = -1;    // the first row drawn
var PDV_LINHA = 34;       // px per row of the list
var PDV_VISIVEIS = 8;     // rows in view

// The sale being finished, { id, carrinho }: its operation id belongs to the
// cart (and unit) it was made for. A second press after a failure sends the
// same sale again, which the service answers with the one it may have
// recorded already; another cart is another sale. Cleared once a sale is
// recorded or kept offline.
var _pdvOperacao = null;

async function pdv(titulo) {
  titulo = titulo || 'Frente de Caixa';
  var u = encodeURIComponent(unidadeId);
  try {
    var r = await Promise.all([
      api('/produtos?unidade_id=' + u), api('/depositos?unidade_id=' + u), api('/caixas-terminais?unidade_id=' + u),
      api('/clientes'), api('/vendedores?unidade_id=' + u)]);
    pdvP = r[0] || [];
    _pdvDeps = r[1] || [];
    _pdvTerms = r[2] || [];
    _pdvClientes = r[3] || [];
    // The service lists inactive sellers too; they sell no more.
    _pdvVend = vendedoresOferecidos(r[4], null);
  } catch (e) {
    conteudo.innerHTML = head(titulo) + notice('Erro ao abrir Frente de Caixa: ' + e.message);
    return;
  }
  // A seller remembered from an earlier sale who is no longer offered is
  // forgotten, rather than sent unseen with the next sale.
  if (!_pdvVend.some(function (v) { return String(v.id) === String(_pdvVendedorId); })) _pdvVendedorId = null;
  pdvIndexa();
  cart = [];
  conteudo.innerHTML = head(titulo) + '<div id="pdvCaixaAviso"></div>' +
    '<div class="mv-tabs" id="pdvTabs">' +
    '<button type="button" class="mv-tab" onclick="pdvStep(1)">1 Produto</button>' +
    '<button type="button" class="mv-tab" onclick="pdvStep(2)">2 Cliente</button>' +
    '<button type="button" class="mv-tab" onclick="pdvStep(3)">3 Pagamento</button></div>' +
    '<div id="pdvStage"></div>';
  pdvStep(1);
  pdvLeCaixas();
}

function pdvIndexa() {
  _pdvBusca = pdvP.map(function (p) {
    var texto = [p.codigo, p.codigo_barras, p.nome].map(function (v) { return v == null ? '' : String(v); })
      .join('\n');
    var rotulo = (p.codigo == null ? '' : p.codigo) + ' - ' + (p.nome == null ? '' : p.nome) + ' — ' + moneyBR(p.preco);
    return { texto: mvDobra(texto), rotulo: esc(rotulo) };
  });
}

function pdvStep(n) {
  var tabs = document.querySelectorAll('#pdvTabs .mv-tab');
  tabs.forEach(function (t, i) { t.classList.toggle('active', i === n - 1); });
  if (n === 1) pdvProduto();
  else if (n === 2) pdvCliente();
  else pdvPagamento();
}

function pdvTotal() {
  return cart.reduce(function (s, i) { return s + i.quantidade * i.preco; }, 0);
}

function pdvProduto() {
  $id('pdvStage').innerHTML =
    '<div class="mv-panel"><h3>Produtos da venda</h3>' +
    '<div class="formgrid">' +
    '<div class="field span4"><input id="pdvBusca" placeholder="Código, código de barras ou produto" ' +
    'autocomplete="off" oninput="pdvFiltraProdutos()" onkeydown="pdvTeclaBusca(event)"></div>' +
    '<div class="field span4"><div id="pdvProd" class="mv-pdv-lista" role="listbox" aria-label="Produtos" ' +
    'style="height:' + (PDV_LINHA * PDV_VISIVEIS + 2) + 'px" onscroll="pdvRolou()">' +
    '<div id="pdvProdAltura"></div><div id="pdvProdJanela"></div></div></div>' +
    '<div class="field"><label for="pdvQtd">Quantidade</label>' +
    mvCampoNumero('pdvQtd', 1, 'quantidade') + '</div>' +
    '<div class="field mv-pdv-add"><button type="button" class="btn primary" onclick="addItem()">Adicionar produto</button></div>' +
    '</div>' +
    '<div id="pdvCart"></div>' +
    '<div class="docsummary">TOTAL: <span class="total" id="pdvTotal"></span></div>' +
    '<div class="actionbar"><button type="button" class="btn primary" onclick="pdvStep(2)">Avançar para cliente</button></div>' +
    '</div>';
  pdvFiltraProdutos();
  pdvDesenhaCarrinho();
  $id('pdvBusca').focus();
}

// Filters the products by the search text; the first match is selected, so
// a scanned barcode followed by Enter adds that product.
function pdvFiltraProdutos() {
  var campo = $id('pdvBusca');
  var termo = campo ? mvDobra(campo.value) : '';
  _pdvFiltrados = [];
  for (var i = 0; i < _pdvBusca.length; i++) {
    if (!termo || _pdvBusca[i].texto.indexOf(termo) !== -1) _pdvFiltrados.push(i);
  }
  _pdvSel = _pdvFiltrados.length ? 0 : -1;
  var lista = $id('pdvProd');
  $id('pdvProdAltura').style.height = (_pdvFiltrados.length * PDV_LINHA) + 'px';
  lista.scrollTop = 0;
  pdvDesenhaLista();
}

// Draws the rows in view (and one more) at their place in the scrolled list.
function pdvDesenhaLista() {
  var lista = $id('pdvProd');
  if (!lista) return;
  var primeira = Math.floor(lista.scrollTop / PDV_LINHA);
  _pdvPrimeira = primeira;
  var ultima = Math.min(_pdvFiltrados.length, primeira + PDV_VISIVEIS + 1);
  var html = '';
  for (var k = primeira; k < ultima; k++) {
    var i = _pdvFiltrados[k];
    html += '<div role="option" class="mv-pdv-opcao' + (k === _pdvSel ? ' sel' : '') + '" aria-selected="' + (k === _pdvSel) +
      '" data-id="' + esc(pdvP[i].id) + '" onmousedown="pdvEscolhe(' + k + ')" ondblclick="addItem()">' + _pdvBusca[i].rotulo + '</div>';
  }
  var janela = $id('pdvProdJanela');
  janela.style.transform = 'translateY(' + (primeira * PDV_LINHA) + 'px)';
  janela.innerHTML = html;
}

// Scrolling redraws only when another row comes first; a scroll caused by
// the search or the arrow keys has been drawn already.
function pdvRolou() {
  var lista = $id('pdvProd');
  if (lista && Math.floor(lista.scrollTop / PDV_LINHA) !== _pdvPrimeira) pdvDesenhaLista();
}

function pdvEscolhe(k) {
  _pdvSel = k;
  pdvDesenhaLista();
}

// Up and down move the selection without leaving the search field; Enter adds.
function pdvTeclaBusca(event) {
  if (event.key === 'Enter') { event.preventDefault(); addItem(); return; }
  var passo = event.key === 'ArrowDown' ? 1 : event.key === 'ArrowUp' ? -1 : 0;
  if (!passo || !_pdvFiltrados.length) return;
  event.preventDefault();
  _pdvSel = Math.max(0, Math.min(_pdvFiltrados.length - 1, _pdvSel + passo));
  var lista = $id('pdvProd');
  var topo = _pdvSel * PDV_LINHA;
  if (topo < lista.scrollTop) lista.scrollTop = topo;
  else if (topo + PDV_LINHA > lista.scrollTop + PDV_LINHA * PDV_VISIVEIS) lista.scrollTop = topo - PDV_LINHA * (PDV_VISIVEIS - 1);
  pdvDesenhaLista();
}

function pdvProdutoSelecionado() {
  return _pdvSel >= 0 ? pdvP[_pdvFiltrados[_pdvSel]] : null;
}

function addItem() {
  var produto = pdvProdutoSelecionado();
  var quantidade = mvLeNumero('pdvQtd', { vazio: NaN });
  if (quantidade === null) return;
  if (!produto || !(quantidade > 0)) {
    alert('Selecione o produto e informe a quantidade.');
    return;
  }
  var item = cart.find(function (i) { return i.produto_id === produto.id; });
  if (item) item.quantidade += quantidade;
  else cart.push({ produto_id: produto.id, nome: produto.nome, quantidade: quantidade, preco: Number(produto.preco) || 0 });
  pdvDesenhaCarrinho();
  // Ready for the next item: a barcode reader types into an empty search
  // and its Enter adds one of that product.
  var busca = $id('pdvBusca');
  busca.value = '';
  mvPoeNumero('pdvQtd', 1, 'quantidade');
  pdvFiltraProdutos();
  busca.focus();
}

function removerCart(indice) {
  cart.splice(indice, 1);
  pdvDesenhaCarrinho();
}

function pdvDesenhaCarrinho() {
  $id('pdvCart').innerHTML = negTable(['Produto', 'Qtd.', 'Preço', 'Total', 'Ações'], cart.map(function (i, n) {
    return [esc(i.nome), esc(qtdBR(i.quantidade)), moneyBR(i.preco), moneyBR(i.quantidade * i.preco),
      '<button type="button" class="btn" onclick="removerCart(' + n + ')">Remover</button>'];
  }));
  $id('pdvTotal').textContent = moneyBR(pdvTotal());
}

function pdvCliente() {
  $id('pdvStage').innerHTML =
    '<div class="mv-panel"><h3>Cliente e vendedor</h3>' +
    '<div class="formgrid">' +
    '<div class="field span2"><label for="pdvCli">Cliente</label><select id="pdvCli">' +
    opt(_pdvClientes, _pdvClienteId, 'Consumidor') + '</select></div>' +
    '<div class="field span2"><label for="pdvVend">Vendedor</label><select id="pdvVend">' +
    opt(_pdvVend, _pdvVendedorId, 'Nenhum') + '</select></div>' +
    '</div>' +
    '<div class="docsummary">TOTAL: <span class="total">' + moneyBR(pdvTotal()) + '</span></div>' +
    '<div class="actionbar"><button type="button" class="btn" onclick="pdvStep(1)">Voltar</button>' +
    '<button type="button" class="btn primary" onclick="pdvSalvarCliente()">Avançar para pagamento</button></div>' +
    '</div>';
}

function pdvSalvarCliente() {
  var cli = $id('pdvCli').value;
  var vend = $id('pdvVend').value;
  _pdvClienteId = cli ? Number(cli) : null;
  _pdvVendedorId = vend ? Number(vend) : null;
  pdvStep(3);
}

function pdvPagamento() {
  if (!cart.length) {
    alert('Adicione pelo menos um produto.');
    pdvStep(1);
    return;
  }
  var primeiro = function (lista) { return lista.length ? lista[0].id : null; };
  $id('pdvStage').innerHTML =
    '<div class="mv-panel"><h3>Pagamento</h3>' +
    '<div class="formgrid">' +
    '<div class="field"><label for="pdvDep">Depósito</label><select id="pdvDep">' + opt(_pdvDeps, primeiro(_pdvDeps)) + '</select></div>' +
    '<div class="field"><label for="pdvTerm">Caixa</label><select id="pdvTerm">' + opt(_pdvTerms, pdvCaixaPadrao()) + '</select></div>' +
    '<div class="field"><label for="pdvForma">Forma de pagamento</label><select id="pdvForma" onchange="pdvAtualizaPagamento()">' +
    ['DINHEIRO', 'PIX', 'CARTAO', 'PRAZO'].map(function (f) { return '<option value="' + f + '">' + f + '</option>'; }).join('') +
    '</select></div>' +
    '<div class="field"><label for="pdvRecebido">Valor recebido</label>' +
    mvCampoNumero('pdvRecebido', 0, 'moeda', ' oninput="pdvAtualizaPagamento()"') + '</div>' +
    '</div>' +
    '<div class="docsummary">Total: <span class="total" id="pdvPagTotal"></span><br>Troco: <strong id="pdvTroco"></strong></div>' +
    '<div class="actionbar"><button type="button" class="btn" onclick="pdvStep(2)">Voltar</button>' +
    '<button type="button" class="btn primary" id="pdvFinalizar" onclick="finalizar()">Finalizar venda</button></div>' +
    '<div id="pdvMsg" class="mv-formmsg" role="alert"></div>' +
    '</div>';
  pdvAtualizaPagamento();
}

function pdvAtualizaPagamento() {
  var total = pdvTotal();
  var campo = $id('pdvRecebido');
  if ($id('pdvForma').value !== 'DINHEIRO') {
    mvPoeNumero(campo, total, 'moeda');
    campo.readOnly = true;
  } else {
    campo.readOnly = false;
  }
  $id('pdvPagTotal').textContent = moneyBR(total);
  // Redrawn as the amount is typed: a text not yet a number counts as nothing received.
  var recebido = mvLeNumero(campo, { silencioso: true }) || 0;
  $id('pdvTroco').textContent = moneyBR(Math.max(0, recebido - total));
}

function centavos(valor) { return Math.round(Number(valor) * 100); }

async function finalizar() {
  if (!cart.length) return;
  var msg = $id('pdvMsg');
  var botao = $id('pdvFinalizar');
  msg.textContent = '';
  var forma = $id('pdvForma').value;
  var total = pdvTotal();
  var recebido = forma === 'DINHEIRO' ? mvLeNumero('pdvRecebido') : total;
  if (recebido === null) return;
  // Compared in cents: the total is a sum of floating-point products, and
  // exactly the total typed must be enough.
  if (forma === 'DINHEIRO' && centavos(recebido) < centavos(total)) {
    msg.textContent = 'Valor recebido menor que o total.';
    return;
  }
  var itens = cart.map(function (i) { return { produto_id: i.produto_id, quantidade: i.quantidade, preco: i.preco }; });
  var carrinho = JSON.stringify([unidadeId, itens]);
  if (!_pdvOperacao || _pdvOperacao.carrinho !== carrinho) _pdvOperacao = { id: mvNovoId(), carrinho: carrinho };
  var corpo = {
    unidade_id: unidadeId,
    deposito_id: Number($id('pdvDep').value) || 0,
    caixa_terminal_id: Number($id('pdvTerm').value) || 0,
    cliente_id: _pdvClienteId,
    vendedor_id: _pdvVendedorId,
    forma_pagamento: forma,
    valor_recebido: recebido,
    itens: itens,
    // Made here, so that a sale whose answer is lost on the way (the agent
    // gave up waiting and queued it, or the cashier presses again) is
    // recognised by the service, instead of being recorded twice.
    client_operation_id: _pdvOperacao.id,
    // When the cashier finished it: a sale that waits in a queue is recorded
    // at this moment, not at the moment it arrives.
    feita_em: new Date().toISOString()
  };
  // One press, one sale: the button stays off until the answer is in.
  botao.disabled = true;
  var r;
  try {
    r = await api('/vendas', { method: 'POST', body: JSON.stringify(corpo) });
  } catch (e) {
    msg.textContent = e.message;
    botao.disabled = false;
    return;
  }
  // Recorded or kept: the next sale is another one, even with the same items.
  _pdvOperacao = null;
  cart = [];
  if (r && r.offline === true) {
    _pdvClienteId = null;
    alert('Venda salva neste computador. Ela será sincronizada automaticamente quando a internet voltar.');
    return pdv('Frente de Caixa');
  }
  return verVenda((r || {}).venda_id);
}
