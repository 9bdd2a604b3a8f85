// The dialog "Nova transferência entre lojas": origin and destination (unit
// and deposit), the products of the origin unit with their stock, the items
// being entered (one per product), and the confirmation. The service books
// the transfer whole and judges the quantities against the origin deposit.

// The origin unit's products as last loaded, and the items being entered:
// { produto_id, nome, quantidade }.
var _trProdutos = [];
var trItens = [];
// Counts the loads for the chosen units, so an answer overtaken by a newer
// choice is dropped.
var _trCarga = 0;

async function telaTransferencia() {
  var produtos;
  try {
    produtos = await api('/produtos?unidade_id=' + encodeURIComponent(unidadeId));
  } catch (e) {
    alert(e.message);
    return;
  }
  _trProdutos = Array.isArray(produtos) ? produtos : [];
  trItens = [];
  var lojas = trUnidadesDoUsuario();
  var campo = function (id, rotulo, controle, classe) {
    return '<div class="field' + (classe ? ' ' + classe : '') + '"><label for="' + id + '">' + esc(rotulo) +
      '</label>' + controle + '</div>';
  };
  var recarrega = ' onchange="carregarDepositosTransferencia()"';
  openModal('Nova transferência entre lojas',
    '<div class="formgrid">' +
    campo('trOrigemUnidade', 'Unidade de origem',
      '<select id="trOrigemUnidade"' + recarrega + '>' + opt(lojas, unidadeId) + '</select>') +
    campo('trDestinoUnidade', 'Unidade de destino',
      '<select id="trDestinoUnidade"' + recarrega + '>' + opt(lojas, lojas.length ? lojas[0].id : null) + '</select>') +
    campo('trOrigemDeposito', 'Depósito de origem', '<select id="trOrigemDeposito"></select>') +
    campo('trDestinoDeposito', 'Depósito de destino', '<select id="trDestinoDeposito"></select>') +
    campo('trProduto', 'Produto',
      '<select id="trProduto" onchange="mostrarEstoqueTransferencia()">' + trOpcoesProdutos() + '</select>', 'span2') +
    campo('trQuantidade', 'Quantidade', mvCampoNumero('trQuantidade', 1, 'quantidade')) +
    campo('trEstoque', 'Estoque disponível', '<input id="trEstoque" type="text" disabled>') +
    campo('trObservacao', 'Observação', '<input id="trObservacao" type="text">', 'span4') +
    '</div>' +
    '<div class="actionbar"><button type="button" class="btn" onclick="addTransferItem()">Adicionar produto</button></div>' +
    '<div class="mv-tablewrap"><table class="neg-table" id="trItensTabela"><thead><tr>' +
    '<th>Produto</th><th>Qtd.</th><th></th></tr></thead><tbody></tbody></table></div>',
    '<button type="button" class="btn" onclick="closeModal()">Cancelar</button>' +
    '<button type="button" class="btn primary" id="trConfirmar" onclick="salvarTransferenciaForm()">' +
    'Confirmar transferência</button>');
  mostrarEstoqueTransferencia();
  renderTransferItens();
  await carregarDepositosTransferencia();
}

// The units the signed-in user reaches: every one for an administrator or a
// user allowed all units, else their own (offering another would only end in
// the service's refusal of its deposits).
function trUnidadesDoUsuario() {
  var todas = Array.isArray(unidades) ? unidades : [];
  if (isAdmin() || (me && me.acesso_todas_unidades === true)) return todas;
  return todas.filter(function (u) { return me && String(u.id) === String(me.unidade_id); });
}

function trOpcoesProdutos() {
  return _trProdutos.map(function (p, i) {
    return '<option value="' + esc(p.id) + '"' + (i === 0 ? ' selected' : '') + '>' +
      esc((p.codigo || '') + ' - ' + (p.nome || '')) + '</option>';
  }).join('');
}

// The deposits of both chosen units and the origin unit's products, read
// together. Items already added stay; a failed read leaves the dialog as it was.
async function carregarDepositosTransferencia() {
  var origem = $id('trOrigemUnidade'), destino = $id('trDestinoUnidade');
  if (!origem || !destino) return;
  var carga = ++_trCarga;
  var lidos;
  try {
    lidos = await Promise.all([
      api('/depositos?unidade_id=' + encodeURIComponent(origem.value)),
      api('/depositos?unidade_id=' + encodeURIComponent(destino.value)),
      api('/produtos?unidade_id=' + encodeURIComponent(origem.value))
    ]);
  } catch (e) {
    if (carga === _trCarga && $id('trOrigemUnidade')) alert(e.message);
    return;
  }
  if (carga !== _trCarga || !$id('trOrigemUnidade')) return;
  var primeiro = function (lista) { return lista.length ? lista[0].id : null; };
  var depOrigem = Array.isArray(lidos[0]) ? lidos[0] : [];
  var depDestino = Array.isArray(lidos[1]) ? lidos[1] : [];
  $id('trOrigemDeposito').innerHTML = opt(depOrigem, primeiro(depOrigem));
  $id('trDestinoDeposito').innerHTML = opt(depDestino, primeiro(depDestino));
  _trProdutos = Array.isArray(lidos[2]) ? lidos[2] : [];
  $id('trProduto').innerHTML = trOpcoesProdutos();
  mostrarEstoqueTransferencia();
}

function trProdutoEscolhido() {
  var campo = $id('trProduto');
  var id = campo ? campo.value : '';
  return _trProdutos.find(function (p) { return String(p.id) === String(id); }) || null;
}

// The product's stock in the origin unit as a whole, whichever deposit is chosen.
function mostrarEstoqueTransferencia() {
  var p = trProdutoEscolhido();
  var campo = $id('trEstoque');
  if (campo) campo.value = mvNumeroBR(p ? Number(p.estoque_nuvem) || 0 : 0, 'quantidade');
}

// The quantity is not held against the stock shown: the service decides.
function addTransferItem() {
  var p = trProdutoEscolhido();
  var quantidade = mvLeNumero('trQuantidade');
  if (quantidade === null) return;  // no number: marked at the field
  if (!p || !(quantidade > 0)) {
    alert('Informe produto e quantidade.');
    return;
  }
  var item = trItens.find(function (i) { return String(i.produto_id) === String(p.id); });
  // Summed in thousandths, the finest a quantity goes, so 0,1 + 0,2 is 0,3.
  if (item) item.quantidade = (Math.round(item.quantidade * 1000) + Math.round(quantidade * 1000)) / 1000;
  else trItens.push({ produto_id: p.id, nome: p.nome, quantidade: quantidade });
  renderTransferItens();
  mvPoeNumero('trQuantidade', 1, 'quantidade');
}

function removerTransferItem(indice) {
  trItens.splice(indice, 1);
  renderTransferItens();
}

function renderTransferItens() {
  var tabela = $id('trItensTabela');
  if (!tabela) return;
  tabela.tBodies[0].innerHTML = trItens.length ? trItens.map(function (i, n) {
    return '<tr><td>' + esc(i.nome) + '</td><td class="num">' + esc(qtdBR(i.quantidade)) + '</td>' +
      '<td><button type="button" class="btn" onclick="removerTransferItem(' + n + ')">Remover</button></td></tr>';
  }).join('') : '<tr><td colspan="3">Nenhum produto adicionado.</td></tr>';
}

async function salvarTransferenciaForm() {
  var valor = function (id) { var campo = $id(id); return campo ? campo.value : ''; };
  if (!trItens.length) {
    alert('Adicione pelo menos um produto.');
    return;
  }
  var depOrigem = valor('trOrigemDeposito'), depDestino = valor('trDestinoDeposito');
  if (depOrigem === '' || depDestino === '') {
    alert('Selecione os depósitos.');
    return;
  }
  var uniOrigem = valor('trOrigemUnidade'), uniDestino = valor('trDestinoUnidade');
  if (uniOrigem === uniDestino && depOrigem === depDestino) {
    alert('Origem e destino precisam ser diferentes.');
    return;
  }
  var corpo = {
    origem_unidade_id: Number(uniOrigem),
    destino_unidade_id: Number(uniDestino),
    origem_deposito_id: Number(depOrigem),
    destino_deposito_id: Number(depDestino),
    observacao: valor('trObservacao').trim(),
    itens: trItens.map(function (i) { return { produto_id: i.produto_id, quantidade: i.quantidade }; })
  };
  var resposta = null;
  var feito = await mvEnviaUmaVez('trConfirmar', async function () {
    resposta = await api('/transferencias', { method: 'POST', body: JSON.stringify(corpo) });
  });
  if (!feito) return;
  alert('Transferência #' + (resposta && resposta.id) + ' concluída.');
  closeModal();
  await transferencias(_trTitulo);
}
