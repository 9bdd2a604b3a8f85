// The stock count of one deposit: the system balance of every product, the
// counts typed one product at a time (or the balance taken as the count), a
// blank sheet printed for the shop floor, and the posting of the products
// whose count differs. Counts live only in the page until they are posted.

registrarTela({ funcao: 'inventario', titulo: 'Inventário / Conferência', chaves: { inventario: 'estoque_ajustar' } });

var INV_TITULO = 'Inventário / Conferência de Estoque';
// Below this a count equals the balance: the two are numbers with three
// decimals at most, and their difference in floating point is not exact.
var INV_TOLERANCIA = 1e-9;
var INV_COLUNAS = ['', 'ID', 'Código', 'Produto', 'Saldo sistema', 'Contado', 'Diferença', 'Mínimo'];

var _invV28All = [];
var _invV28Rows = [];
var _invV28Counts = {};
var _invSel = null;
var _invDepositos = [];

async function inventario() {
  var lidos;
  try {
    lidos = await Promise.all([
      api('/inventario?unidade_id=' + encodeURIComponent(unidadeId)),
      api('/depositos?unidade_id=' + encodeURIComponent(unidadeId))
    ]);
  } catch (e) {
    conteudo.innerHTML = head(INV_TITULO) + notice(e.message);
    return;
  }
  _invV28All = Array.isArray(lidos[0]) ? lidos[0] : [];
  _invDepositos = Array.isArray(lidos[1]) ? lidos[1] : [];
  _invV28Counts = {};
  _invSel = null;
  conteudo.innerHTML = head(INV_TITULO) +
    '<p class="mv-inv-nota">Compare o saldo do sistema com a contagem física e aplique somente as diferenças.</p>' +
    '<div class="toolbar">' +
    '<select id="invDeposito" onchange="carregarInventarioV28()">' + opt(_invDepositos, null) + '</select>' +
    '<input id="invBusca" type="text" placeholder="Buscar produto ou código" oninput="renderInventarioV28()">' +
    '<button type="button" class="btn" onclick="renderInventarioV28()">Buscar</button>' +
    '<button type="button" class="btn" onclick="imprimirFolhaInventarioV28()">Imprimir folha de conferência</button>' +
    '<button type="button" class="btn" onclick="informarContagemInventarioV28()">Informar contagem</button>' +
    '<button type="button" class="btn" onclick="usarSaldoInventarioV28()">Usar saldo do sistema como contagem</button>' +
    '<button type="button" class="btn" onclick="limparContagensInventarioV28()">Limpar contagens</button>' +
    '<button type="button" class="btn primary" id="invFinalizar" onclick="finalizarInventarioV28()">FINALIZAR INVENTÁRIO</button>' +
    '</div><div id="invTabela"></div>';
  carregarInventarioV28();
}

// The chosen deposit's id as a number, or null when the unit has none.
function invDepositoEscolhido() {
  var campo = $id('invDeposito');
  return campo && campo.value !== '' ? Number(campo.value) : null;
}

function invChave(depositoId, produtoId) {
  return depositoId + '_' + produtoId;
}

function carregarInventarioV28() {
  var deposito = invDepositoEscolhido();
  _invV28Rows = _invV28All.filter(function (r) { return Number(r.deposito_id) === deposito; });
  renderInventarioV28();
}

function invNumero(valor) {
  var n = Number(valor);
  return isFinite(n) ? n : 0;
}

// count − balance with three decimals and a point, "+" when above; rounded
// to the thousandth first, so a difference that is only floating-point
// noise reads 0.000 and never -0.000.
function invDiferenca(contado, saldo) {
  var d = Math.round((contado - saldo) * 1000) / 1000;
  if (d === 0) return '0.000';
  return (d > 0 ? '+' : '') + d.toFixed(3);
}

function invLinhaHtml(r) {
  var contado = _invV28Counts[invChave(r.deposito_id, r.id)];
  var saldo = invNumero(r.quantidade);
  var marcada = String(r.id) === String(_invSel);
  return '<tr data-id="' + esc(r.id) + '"' + (marcada ? ' class="mv-inv-sel"' : '') +
    ' onclick="invSelecionarV28(' + esc(JSON.stringify(r.id)) + ')">' +
    '<td class="mv-inv-marca">' + (marcada ? '●' : '○') + '</td>' +
    '<td>' + esc(r.id) + '</td><td>' + esc(r.codigo) + '</td><td>' + esc(r.nome) + '</td>' +
    '<td>' + esc(qtdBR(saldo)) + '</td>' +
    '<td>' + (contado === undefined ? '' : esc(qtdBR(contado))) + '</td>' +
    '<td>' + (contado === undefined ? '' : invDiferenca(contado, saldo)) + '</td>' +
    '<td>' + esc(qtdBR(invNumero(r.estoque_minimo))) + '</td></tr>';
}

// The chosen deposit's rows whose name or code holds the search text, in the
// service's order. A deposit of thousands of products draws only the rows in
// view (mvJanelaDeLinhas); every row has the same height for that.
var INV_LINHA = 34;  // px, as the screen's CSS fixes it
var _invBuscaDesenhada = '';

function renderInventarioV28() {
  var area = $id('invTabela');
  if (!area) return;
  var campo = $id('invBusca');
  var busca = (campo ? campo.value : '').toLowerCase();
  var linhas = !busca ? _invV28Rows : _invV28Rows.filter(function (r) {
    return String(r.nome == null ? '' : r.nome).toLowerCase().indexOf(busca) !== -1 ||
      String(r.codigo == null ? '' : r.codigo).toLowerCase().indexOf(busca) !== -1;
  });
  // A count typed keeps the list where it was; a new search starts at its top.
  var topo = busca === _invBuscaDesenhada ? area.scrollTop : 0;
  _invBuscaDesenhada = busca;
  area.innerHTML = negTable(INV_COLUNAS, []).replace('<table class="neg-table">', '<table class="neg-table mv-inv-table">');
  mvJanelaDeLinhas(area, area.querySelector('tbody'), linhas, invLinhaHtml, INV_LINHA, topo);
}

// Selecting changes two rows only: a redraw of thousands of rows per click
// would show the same.
function invSelecionarV28(id) {
  var antes = _invSel;
  _invSel = id;
  var corpo = document.querySelector('#invTabela tbody');
  if (!corpo) return;
  Array.prototype.forEach.call(corpo.rows, function (tr) {
    var id = tr.getAttribute('data-id');
    if (id !== String(antes) && id !== String(_invSel)) return;
    var marcada = id === String(_invSel);
    tr.classList.toggle('mv-inv-sel', marcada);
    tr.cells[0].textContent = marcada ? '●' : '○';
  });
}

function invLinhaEscolhida() {
  for (var i = 0; i < _invV28Rows.length; i++) {
    if (String(_invV28Rows[i].id) === String(_invSel)) return _invV28Rows[i];
  }
  return null;
}

function informarContagemInventarioV28() {
  var r = invLinhaEscolhida();
  if (!r) {
    alert('Selecione um produto.');
    return;
  }
  var chave = invChave(r.deposito_id, r.id);
  var atual = _invV28Counts[chave];
  var resposta = prompt('Quantidade física contada:', atual === undefined ? '' : String(atual));
  if (resposta === null) return;
  // "2,5" is 2.5; "1.234,5" becomes "1.234.5", which is no number.
  var n = Number(String(resposta).replace(',', '.'));
  if (!isFinite(n) || n < 0) {
    alert('Quantidade inválida.');
    return;
  }
  _invV28Counts[chave] = n;
  renderInventarioV28();
}

function usarSaldoInventarioV28() {
  _invV28Rows.forEach(function (r) { _invV28Counts[invChave(r.deposito_id, r.id)] = invNumero(r.quantidade); });
  renderInventarioV28();
}

function limparContagensInventarioV28() {
  _invV28Rows.forEach(function (r) { delete _invV28Counts[invChave(r.deposito_id, r.id)]; });
  renderInventarioV28();
}

function imprimirFolhaInventarioV28() {
  var deposito = invDepositoEscolhido();
  var escolhido = _invDepositos.find(function (d) { return Number(d.id) === deposito; });
  var linhas = _invV28Rows.map(function (r) {
    return [esc(r.id), esc(r.codigo), esc(r.nome), esc(qtdBR(invNumero(r.quantidade))), '__________', '__________'];
  });
  // innerHTML keeps attributes, not what was chosen or typed since.
  var busca = $id('invBusca');
  var valorBusca = busca ? busca.value : null;
  var antes = conteudo.innerHTML;
  conteudo.innerHTML = '<div class="mv-inv-folha"><div class="mv-inv-cabeca">' +
    '<h2>FOLHA DE CONFERÊNCIA DE ESTOQUE</h2>' +
    '<p>Depósito: ' + esc(escolhido ? escolhido.nome : '') + '</p></div>' +
    negTable(['ID', 'Código', 'Produto', 'Saldo sistema', 'Contagem física', 'Diferença'], linhas) + '</div>';
  try {
    window.print();
  } finally {
    conteudo.innerHTML = antes;
    invRepoeCampos(deposito, valorBusca);
  }
}

// The toolbar's fields as they were before the sheet, not as first drawn.
function invRepoeCampos(deposito, busca) {
  var campo = $id('invDeposito');
  if (campo && deposito !== null) campo.value = String(deposito);
  var texto = $id('invBusca');
  if (texto && busca !== null) texto.value = busca;
}

// The items to post: every counted row of the chosen deposit, search aside,
// whose count differs from the balance. The balance shown travels with each,
// so the service can tell a product sold or received since the screen opened.
function invItensAlterados() {
  var itens = [];
  _invV28Rows.forEach(function (r) {
    var contado = _invV28Counts[invChave(r.deposito_id, r.id)];
    if (contado === undefined) return;
    var saldo = invNumero(r.quantidade);
    if (Math.abs(contado - saldo) <= INV_TOLERANCIA) return;
    itens.push({ produto_id: r.id, deposito_id: r.deposito_id, quantidade_contada: contado, saldo_exibido: saldo });
  });
  return itens;
}

// The products whose balance moved since the screen opened, one per line.
function invMovidosTexto(movidos) {
  if (!Array.isArray(movidos) || !movidos.length) return '';
  return '\n\nO saldo destes produtos mudou desde a abertura da tela; conte-os novamente:\n' +
    movidos.map(function (m) {
      return m.codigo + ' — ' + m.nome + ' (saldo exibido ' + qtdBR(m.saldo_exibido) + ', saldo atual ' +
        qtdBR(m.saldo_atual) + ')';
    }).join('\n');
}

async function finalizarInventarioV28() {
  var itens = invItensAlterados();
  if (!itens.length) {
    alert('Nenhuma diferença de contagem foi informada.');
    return;
  }
  if (!confirm('Finalizar o inventário e aplicar ' + itens.length + ' ajuste(s)?')) return;
  // The button is held off while it goes; a refusal shows the service's
  // message and leaves the screen as it was, counts and all, to post again.
  var resposta = null;
  var enviado = await mvEnviaUmaVez('invFinalizar', async function () {
    resposta = await api('/inventario/aplicar', {
      method: 'POST',
      body: JSON.stringify({ unidade_id: unidadeId, observacao: 'Inventário / Conferência', itens: itens })
    });
  });
  if (!enviado) return;
  alert((resposta && resposta.quantidade_alterada != null ? resposta.quantidade_alterada : 0) +
    ' item(ns) ajustado(s).' + invMovidosTexto(resposta && resposta.produtos_movimentados));
  await inventario();
}
