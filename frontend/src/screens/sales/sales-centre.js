// "Pedidos de Venda": the sales centre. One list of the unit's sales orders
// and finished sales, a single selection, and the toolbar's actions on it
// (details, finalising an open order, the invoice of a finalised one, the
// administrator's edit) and the printed list. What the search text matches
// (client, number or status) is the service's to decide.

registrarTela({ funcao: 'pedidosVenda', titulo: 'Pedidos de Venda', chaves: { pedidos: 'vendas_ver' } });

var _pvCentralRows = [];    // the rows last loaded
var _pvCentralSel = null;   // the selected row as { tipo, id }, or null
// Counts the list's loads, so an answer overtaken by a later load is dropped.
var _pvCentralCarga = 0;

async function pedidosVenda(titulo) {
  titulo = titulo || 'Pedidos de Venda';
  _pvCentralSel = null;
  _pvCentralRows = [];
  conteudo.innerHTML = head(titulo) +
    '<p class="mv-pv-nota">Central administrativa das vendas e criação de pedidos detalhados.</p>' +
    '<div class="mv-tabs">' +
    '<button type="button" class="mv-tab active">Todos os pedidos / vendas</button>' +
    '<button type="button" class="mv-tab" onclick="novoPedidoVenda()">Novo pedido detalhado</button></div>' +
    '<div class="toolbar mv-pv-toolbar">' +
    '<input id="pvCentralBusca" type="search" placeholder="Buscar por cliente, número ou status" autocomplete="off" ' +
    'onkeydown="if (event.key === \'Enter\') { event.preventDefault(); pvCentralLoad(); }">' +
    '<button type="button" class="btn" onclick="pvCentralLoad()">Buscar</button>' +
    '<button type="button" class="btn" onclick="pvCentralLoad()">Atualizar</button>' +
    '<button type="button" class="btn" onclick="pvCentralDetails()">Detalhes</button>' +
    '<button type="button" class="btn primary" onclick="pvCentralFinalizarSelecionado()">Finalizar / Receber</button>' +
    '<button type="button" class="btn primary" onclick="pvCentralEmitirNFeSelecionado()">Emitir NF-e</button>' +
    '<button type="button" class="btn" onclick="editarPedidoSelecionadoAdmin()">Editar pedido</button>' +
    '<button type="button" class="btn" onclick="pvCentralPrintList()">Imprimir lista</button>' +
    '</div>' +
    '<div id="pvCentralLista"></div>';
  await pvCentralLoad();
}

async function pvCentralLoad() {
  var campo = $id('pvCentralBusca');
  var busca = campo ? campo.value : '';
  var carga = ++_pvCentralCarga;
  var lista;
  try {
    lista = await api('/central-vendas?unidade_id=' + encodeURIComponent(unidadeId) + '&busca=' + encodeURIComponent(busca));
  } catch (e) {
    if (carga !== _pvCentralCarga) return;
    var area = $id('pvCentralLista');
    if (area) area.innerHTML = notice(e.message);
    return;
  }
  if (carga !== _pvCentralCarga) return;
  _pvCentralRows = Array.isArray(lista) ? lista : [];
  pvCentralRender(true);
}

function pvCentralEhSelecionada(r) {
  return !!_pvCentralSel && String(r.tipo) === _pvCentralSel.tipo && String(r.id) === _pvCentralSel.id;
}

function pvCentralLinhaHtml(r) {
  var sel = pvCentralEhSelecionada(r);
  return '<tr class="mv-pv-linha' + (sel ? ' sel' : '') + '" onclick="pvCentralSelecionar(' +
    esc(JSON.stringify(String(r.tipo))) + ', ' + esc(JSON.stringify(String(r.id))) + ')">' +
    '<td class="mv-pv-marca">' + (sel ? '●' : '○') + '</td>' +
    [r.tipo, r.id, r.data, r.origem, r.cliente, r.vendedor, r.unidade, r.pagamento].map(function (v) {
      return '<td>' + esc(v) + '</td>';
    }).join('') +
    '<td class="num">' + esc(moneyBR(r.total)) + '</td><td>' + esc(r.status) + '</td></tr>';
}

// Draws the kept rows. `emPartes`: the first rows now and the rest once those
// are painted (a load); otherwise every row at once (a click, which must not
// make the page jump while the rest comes).
function pvCentralRender(emPartes) {
  var area = $id('pvCentralLista');
  if (!area) return;
  var linhas = _pvCentralRows.map(pvCentralLinhaHtml);
  area.innerHTML = '<div class="mv-tablewrap"><table class="neg-table" id="pvCentralTabela"><thead><tr>' +
    ['', 'Tipo', 'Nº', 'Data', 'Origem', 'Cliente', 'Vendedor', 'Loja', 'Pagamento', 'Total', 'Status'].map(function (c) {
      return '<th>' + esc(c) + '</th>';
    }).join('') + '</tr></thead><tbody></tbody></table></div>';
  var tabela = $id('pvCentralTabela');
  if (emPartes) return mvPreencheEmPartes(tabela.tBodies[0], linhas);
  tabela.tBodies[0].innerHTML = linhas.join('');
  tabela.setAttribute('data-inteira', '1');
}

function pvCentralSelecionar(tipo, id) {
  _pvCentralSel = { tipo: String(tipo), id: String(id) };
  pvCentralRender(false);
}

// The kept row of the selection, or null (also when a search left it out).
function pvCentralLinhaSelecionada() {
  if (!_pvCentralSel) return null;
  return _pvCentralRows.find(pvCentralEhSelecionada) || null;
}

function pvCentralStatus(r) {
  return String(r.status === null || r.status === undefined ? '' : r.status);
}

function pvCentralDetails() {
  if (!_pvCentralSel) return alert('Selecione um pedido ou venda.');
  if (_pvCentralSel.tipo === 'VENDA') return verVenda(_pvCentralSel.id);
  return verDocumento('pedido', _pvCentralSel.id);
}

function pvCentralFinalizarSelecionado() {
  if (!_pvCentralSel) return alert('Selecione um pedido para finalizar.');
  if (_pvCentralSel.tipo === 'VENDA') return alert('Esta operação é somente para pedidos em aberto.');
  var r = pvCentralLinhaSelecionada();
  if (!r) return alert('Pedido não encontrado.');
  var status = pvCentralStatus(r);
  if (status.toUpperCase() !== 'ABERTO') return alert('O pedido #' + r.id + ' já está ' + status + '.');
  return abrirFinalizacaoPedido(r.id, r.pagamento || 'DINHEIRO');
}

function pvCentralEmitirNFeSelecionado() {
  if (!_pvCentralSel) return alert('Selecione um pedido de venda para emitir a NF-e.');
  if (!isAdmin()) return alert('Somente o administrador pode emitir NF-e.');
  if (_pvCentralSel.tipo === 'VENDA') {
    return alert('Selecione um PEDIDO de venda. Para vendas do PDV, abra os detalhes da venda.');
  }
  var r = pvCentralLinhaSelecionada();
  if (!r) return alert('Pedido não encontrado.');
  var status = pvCentralStatus(r);
  if (status.toUpperCase() !== 'FINALIZADO') {
    return alert('Finalize o pedido antes de emitir a NF-e. Status atual: ' + (status || '-') + '.');
  }
  return mvAcao('emitirNFePedido', r.id);
}

function editarPedidoSelecionadoAdmin() {
  if (!_pvCentralSel) return alert('Selecione um pedido.');
  if (_pvCentralSel.tipo === 'VENDA') return alert('Selecione um pedido de venda, não uma venda.');
  if (!isAdmin()) return alert('Somente o administrador da conta pode editar pedidos fechados.');
  return editarPedidoVendaAdmin(_pvCentralSel.id);
}

// The printed list: every kept row, whatever its kind or status, and their
// sum. The screen as it was (the search typed, the selection) comes back
// once the print dialog returns.
function pvCentralPrintList() {
  var centavos = 0;
  var linhas = _pvCentralRows.map(function (r) {
    var total = Number(r.total);
    // Summed in cents, so forty amounts add up to the cent.
    if (isFinite(total)) centavos += Math.round(total * 100);
    return [r.tipo, r.id, r.data, r.origem, r.cliente, r.vendedor, r.unidade, r.pagamento].map(esc)
      .concat(['<span class="num">' + esc(moneyBR(r.total)) + '</span>', esc(r.status)]);
  });
  var guardado = Array.prototype.slice.call(conteudo.childNodes);
  conteudo.innerHTML = '<div class="print-sheet mv-pv-impressao">' +
    '<div class="print-head"><h2>MERVANA - PEDIDOS E VENDAS</h2></div>' +
    negTable(['Tipo', 'Nº', 'Data', 'Origem', 'Cliente', 'Vendedor', 'Loja', 'Pagamento', 'Total', 'Status'], linhas) +
    '<div class="mv-pv-totalimpresso">TOTAL: ' + esc(moneyBR(centavos / 100)) + '</div></div>';
  try {
    imprimirRelatorio();
  } finally {
    conteudo.replaceChildren.apply(conteudo, guardado);
  }
}
