// What the purchase order form and the goods entry share about their items:
// the product select, the cost a chosen product brings, and adding a product
// (one item per product: a product added again sums its quantity and takes
// the cost typed last).

// One labelled field of a form grid; `largura` is '' or 'span2'.
function comprasCampo(rotulo, id, controle, largura) {
  return '<div class="field' + (largura ? ' ' + largura : '') + '"><label for="' + id + '">' + esc(rotulo) + '</label>' +
    controle + '</div>';
}

// The product select's options: "<codigo> - <nome>", valued by id.
function comprasOpcoesProdutos(produtos) {
  return (produtos || []).map(function (p) {
    return '<option value="' + esc(p.id) + '">' + esc((p.codigo === null || p.codigo === undefined ? '' : p.codigo) +
      ' - ' + (p.nome === null || p.nome === undefined ? '' : p.nome)) + '</option>';
  }).join('');
}

// The product chosen in a select, or null.
function comprasProdutoEscolhido(produtos, selectId) {
  var campo = $id(selectId);
  if (!campo || campo.value === '') return null;
  return (produtos || []).find(function (p) { return String(p.id) === campo.value; }) || null;
}

// Puts the chosen product's cost, with two decimals, into the cost field.
function comprasCustoNoCampo(produtos, selectId, custoId) {
  var p = comprasProdutoEscolhido(produtos, selectId);
  var campo = $id(custoId);
  if (!campo) return;
  var custo = p ? Number(p.custo) : 0;
  campo.value = (isFinite(custo) ? custo : 0).toFixed(2);
}

// A number field's value; empty or unreadable counts as `vazio`.
function comprasNumero(id, vazio) {
  var campo = $id(id);
  var texto = campo ? String(campo.value).trim() : '';
  var n = texto === '' ? NaN : Number(texto);
  return isFinite(n) ? n : vazio;
}

function comprasTexto(id) {
  var campo = $id(id);
  return campo ? String(campo.value).trim() : '';
}

// Adds the form's product to `itens` (changed in place); false, after the
// alert, when no product is chosen or the quantity is not above zero.
function comprasAdicionaItem(itens, produtos, produtoId, qtdId, custoId, novo) {
  var p = comprasProdutoEscolhido(produtos, produtoId);
  var quantidade = comprasNumero(qtdId, 0);
  if (!p || !(quantidade > 0)) {
    alert('Informe produto e quantidade.');
    return false;
  }
  var custo = comprasNumero(custoId, 0);
  var item = itens.find(function (i) { return String(i.produto_id) === String(p.id); });
  if (item) {
    // Summed in thousandths, the quantities' own precision, so 0.1 + 0.2 is 0.3.
    item.quantidade = Math.round(item.quantidade * 1000 + quantidade * 1000) / 1000;
    item.preco = custo;
  } else {
    itens.push(Object.assign({ produto_id: p.id, nome: p.nome, quantidade: quantidade, preco: custo }, novo));
  }
  return true;
}

// An item's value in cents: quantity × cost, rounded once to the cent as
// the service books it.
function comprasCentavosItem(i) {
  return mvCentavosLinha(i.preco, i.quantidade);
}

// The items as the service takes them.
function comprasItensDoCorpo(itens) {
  return itens.map(function (i) {
    return { produto_id: i.produto_id, quantidade: i.quantidade, preco: i.preco, desconto: 0 };
  });
}
