// The new quote form: client, seller and validity, the items (one line per
// product: a product added again sums its quantity and takes the price typed
// last), the discount and the note. The service computes the stored totals;
// the sums shown here only guide the user, and a discount above the subtotal
// is sent as typed for the service to judge.

var _orcItens = [];      // the lines of the quote being written: produto_id, nome, quantidade, preco
var _orcProdutos = [];   // the unit's products
var _orcClientes = [];   // every client
var _orcVendedores = []; // the unit's sellers still active

// Today on the shop's calendar plus `dias`, YYYY-MM-DD.
function orcDiaDaLoja(dias) {
  return mvSomaDiasISO(mvHojeISO(), dias);
}

function orcCampo(rotulo, id, controle, largura) {
  return '<div class="field' + (largura ? ' ' + largura : '') + '"><label for="' + id + '">' + esc(rotulo) + '</label>' +
    controle + '</div>';
}

function orcTextoOuVazio(v) {
  return v === null || v === undefined ? '' : String(v);
}

async function novoOrcamento() {
  var u = encodeURIComponent(unidadeId);
  var lidos;
  try {
    lidos = await Promise.all([api('/produtos?unidade_id=' + u), api('/vendedores?unidade_id=' + u), api('/clientes')]);
  } catch (e) {
    // The screen on display stays.
    alert(e.message);
    return;
  }
  _orcProdutos = Array.isArray(lidos[0]) ? lidos[0] : [];
  // A seller no longer active is still listed by the service, but sells no more.
  _orcVendedores = vendedoresOferecidos(lidos[1], null);
  _orcClientes = ativosOferecidos(lidos[2], null);
  _orcItens = [];
  var unidade = (unidades || []).find(function (x) { return x.id == unidadeId; });
  conteudo.innerHTML = head('Orçamentos') + orcAbasHtml('novo') +
    '<div class="mv-panel" id="orcForm">' +
    '<div class="formgrid">' +
    orcCampo('Loja', 'orcLoja', '<input id="orcLoja" type="text" readonly value="' + esc(unidade ? unidade.nome : '') + '">') +
    orcCampo('Cliente', 'orcCliente', '<select id="orcCliente">' + opt(_orcClientes, null, 'Consumidor') + '</select>') +
    orcCampo('Vendedor', 'orcVendedor', '<select id="orcVendedor">' + opt(_orcVendedores, null, 'Nenhum') + '</select>') +
    orcCampo('Validade até', 'orcValidade', '<input id="orcValidade" type="date" value="' + orcDiaDaLoja(7) + '">') +
    '</div>' +
    '<h3>Itens</h3>' +
    '<div class="toolbar mv-orc-itembar">' +
    '<input id="orcBusca" type="search" class="mv-orc-busca" placeholder="Código, código de barras ou produto" ' +
    'oninput="orcFiltrar(this.value)">' +
    '<select id="orcProduto" class="mv-orc-produto" onchange="orcAtualizarPreco()"></select>' +
    mvCampoNumero('orcQtd', 1, 'quantidade', ' aria-label="Quantidade"') +
    mvCampoNumero('orcPreco', null, 'preco', ' placeholder="Preço" aria-label="Preço"') +
    '<button type="button" class="btn primary" onclick="orcAdicionarItem()">Adicionar</button>' +
    '</div>' +
    '<div id="orcItensTabela"></div>' +
    '<div class="formgrid">' +
    orcCampo('Desconto', 'orcDesconto', mvCampoNumero('orcDesconto', 0, 'moeda', ' oninput="orcRenderItens()"')) +
    orcCampo('Observação', 'orcObs', '<textarea id="orcObs" rows="3"></textarea>', 'span2') +
    '</div>' +
    '<div class="docsummary">Subtotal: <span id="orcSubtotal">' + esc(moneyBR(0)) + '</span><br>' +
    '<span class="total">Total: <span id="orcTotal">' + esc(moneyBR(0)) + '</span></span></div>' +
    '<div class="actionbar">' +
    '<button type="button" class="btn" onclick="orcamentos()">Cancelar</button>' +
    '<button type="button" class="btn primary" id="orcSalvarBtn" onclick="orcSalvar(false)">Salvar orçamento</button>' +
    '<button type="button" class="btn primary" id="orcSalvarImprimirBtn" onclick="orcSalvar(true)">Salvar e imprimir</button>' +
    '</div>' +
    '<div class="mv-orc-msg" id="orcMsg" role="status"></div>' +
    '</div>';
  orcFiltrar('');
  orcRenderItens();
}

// The product select rebuilt from the products whose code, barcode or name
// holds the text (case and accents aside); the price then follows the product selected.
function orcFiltrar(texto) {
  var agulha = mvDobra(texto);
  var campo = $id('orcProduto');
  if (!campo) return;
  campo.innerHTML = _orcProdutos.filter(function (p) {
    return !agulha || [p.codigo, p.codigo_barras, p.nome].some(function (v) {
      return mvDobra(orcTextoOuVazio(v)).indexOf(agulha) !== -1;
    });
  }).map(function (p) {
    return '<option value="' + esc(p.id) + '">' +
      esc(orcTextoOuVazio(p.codigo) + ' - ' + orcTextoOuVazio(p.nome) + ' — ' + moneyBR(p.preco)) + '</option>';
  }).join('');
  orcAtualizarPreco();
}

function orcProdutoEscolhido() {
  var campo = $id('orcProduto');
  if (!campo || campo.value === '') return null;
  return _orcProdutos.find(function (p) { return String(p.id) === campo.value; }) || null;
}

function orcAtualizarPreco() {
  var p = orcProdutoEscolhido();
  var campo = $id('orcPreco');
  if (!campo) return;
  var preco = p ? Number(p.preco) : NaN;
  mvPoeNumero(campo, isFinite(preco) ? preco : null, 'preco');
}

// A number field's value; empty gives NaN, a text that is no number null
// (marked at its field, unless read `silencioso` as the totals are).
function orcNumero(id, silencioso) {
  return mvLeNumero(id, { vazio: NaN, silencioso: silencioso });
}

function orcAdicionarItem() {
  var p = orcProdutoEscolhido();
  var quantidade = orcNumero('orcQtd');
  var preco = orcNumero('orcPreco');
  if (quantidade === null || preco === null) return;
  // An empty price counts as missing, as a negative one.
  if (!p || !(quantidade > 0) || !(preco >= 0)) {
    alert('Informe produto, quantidade e preço.');
    return;
  }
  var linha = _orcItens.find(function (i) { return String(i.produto_id) === String(p.id); });
  if (linha) {
    // Summed in thousandths, the quantities' own precision, so 0.1 + 0.2 is 0.3.
    linha.quantidade = Math.round(linha.quantidade * 1000 + quantidade * 1000) / 1000;
    linha.preco = preco;
  } else {
    _orcItens.push({ produto_id: p.id, nome: p.nome, quantidade: quantidade, preco: preco });
  }
  orcRenderItens();
}

function orcRemoverItem(indice) {
  _orcItens.splice(indice, 1);
  orcRenderItens();
}

// A line's value in cents: quantity × price, rounded once to the cent as the
// service books it.
function orcCentavosLinha(i) {
  return mvCentavosLinha(i.preco, i.quantidade);
}

function orcRenderItens() {
  var alvo = $id('orcItensTabela');
  if (!alvo) return;
  alvo.innerHTML = negTable(['Produto', 'Qtd.', 'Preço', 'Total', ''], _orcItens.map(function (i, indice) {
    return [esc(i.nome), esc(qtdBR(i.quantidade)), esc(mvUnitarioBR(i.preco)), esc(moneyBR(orcCentavosLinha(i) / 100)),
      '<button type="button" class="btn" onclick="orcRemoverItem(' + indice + ')">Remover</button>'];
  }));
  var subtotal = _orcItens.reduce(function (s, i) { return s + orcCentavosLinha(i); }, 0);
  var desconto = Math.round((orcNumero('orcDesconto', true) || 0) * 100);
  $id('orcSubtotal').textContent = moneyBR(subtotal / 100);
  $id('orcTotal').textContent = moneyBR(Math.max(0, subtotal - desconto) / 100);
}

function orcMensagem(texto) {
  var linha = $id('orcMsg');
  if (linha) linha.textContent = texto;
}

async function orcSalvar(imprimir) {
  if (!_orcItens.length) {
    orcMensagem('Adicione pelo menos um item.');
    return;
  }
  var cliente = $id('orcCliente').value;
  var vendedor = $id('orcVendedor').value;
  var desconto = orcNumero('orcDesconto');
  if (desconto === null) return;
  var corpo = {
    unidade_id: unidadeId,
    cliente_id: cliente === '' ? null : Number(cliente),
    vendedor_id: vendedor === '' ? null : Number(vendedor),
    validade_ate: $id('orcValidade').value,
    desconto: isFinite(desconto) ? desconto : 0,
    observacao: $id('orcObs').value,
    itens: _orcItens.map(function (i) {
      return { produto_id: i.produto_id, quantidade: i.quantidade, preco: i.preco, desconto: 0 };
    })
  };
  orcMensagem('');
  // Both save buttons are held off while the quote is on its way, so a double
  // click cannot write it twice.
  var botoes = [$id('orcSalvarBtn'), $id('orcSalvarImprimirBtn')];
  botoes.forEach(function (b) { if (b) b.disabled = true; });
  var salvo;
  try {
    salvo = await api('/orcamentos', { method: 'POST', body: JSON.stringify(corpo) });
  } catch (e) {
    botoes.forEach(function (b) { if (b) b.disabled = false; });
    orcMensagem(e.message);
    return;
  }
  _orcItens = [];
  await verOrcamento(salvo && salvo.id, imprimir);
}
