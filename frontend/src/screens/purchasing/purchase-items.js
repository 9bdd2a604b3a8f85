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

// Puts the chosen product's cost, with at least two decimals, into the cost field.
function comprasCustoNoCampo(produtos, selectId, custoId) {
  var p = comprasProdutoEscolhido(produtos, selectId);
  var custo = p ? Number(p.custo) : 0;
  mvPoeNumero(custoId, isFinite(custo) ? custo : 0, 'preco');
}

// A number field's value; empty counts as `vazio`; a text that is no number
// gives null, marked at its field unless read `silencioso` (a total redrawn
// as the user types).
function comprasNumero(id, vazio, silencioso) {
  return mvLeNumero(id, { vazio: vazio, silencioso: silencioso });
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
  var custo = comprasNumero(custoId, 0);
  if (quantidade === null || custo === null) return false;
  if (!p || !(quantidade > 0)) {
    alert('Informe produto e quantidade.');
    return false;
  }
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

// The search above a product select, for a scanner or the keyboard: a
// barcode read (the scanner types it and presses Enter) or part of a code or
// name. Typing narrows the select to the matches, accents and case forgiven
// (a code equal to the text, as a scan gives, is the only match), the first
// one chosen with its cost; Enter adds it with the quantity and cost on the
// form, as the point of sale does, and empties the search for the next one.
// The handlers name the screen's globals: the products, the select, the cost
// field and the function that adds.
function comprasBuscaHtml(id, produtosVar, selectId, custoId, adicionarFn) {
  var args = 'this, ' + produtosVar + ', \'' + selectId + '\', \'' + custoId + '\'';
  return '<input id="' + id + '" type="search" autocomplete="off" placeholder="Código de barras, código ou nome" ' +
    'oninput="comprasFiltraProdutos(' + args + ')" ' +
    'onkeydown="comprasTeclaBusca(event, ' + args + ', ' + adicionarFn + ')">';
}

// Per product list, the folded texts searched in, made once.
var _comprasIndice = { lista: null, textos: [], codigos: [] };

function comprasIndice(produtos) {
  if (_comprasIndice.lista !== produtos) {
    var texto = function (v) { return v === null || v === undefined ? '' : String(v); };
    _comprasIndice = {
      lista: produtos,
      textos: produtos.map(function (p) { return mvDobra([p.codigo, p.codigo_barras, p.nome].map(texto).join('\n')); }),
      codigos: produtos.map(function (p) {
        return [p.codigo_barras, p.gtin_ean, p.codigo].map(texto).filter(Boolean).map(mvDobra);
      })
    };
  }
  return _comprasIndice;
}

function comprasFiltraProdutos(campo, produtos, selectId, custoId) {
  var lista = Array.isArray(produtos) ? produtos : [];
  var termo = mvDobra(String(campo.value || '').trim());
  var achados = lista;
  if (termo) {
    var indice = comprasIndice(lista);
    var exatos = lista.filter(function (p, i) { return indice.codigos[i].indexOf(termo) !== -1; });
    achados = exatos.length ? exatos : lista.filter(function (p, i) { return indice.textos[i].indexOf(termo) !== -1; });
  }
  var select = $id(selectId);
  if (select) select.innerHTML = comprasOpcoesProdutos(achados);
  comprasCustoNoCampo(lista, selectId, custoId);
}

function comprasTeclaBusca(event, campo, produtos, selectId, custoId, adicionar) {
  if (event.key !== 'Enter') return;
  event.preventDefault();
  if (!String(campo.value || '').trim()) return;
  if (!comprasProdutoEscolhido(produtos, selectId)) {
    alert('Nenhum produto encontrado para "' + String(campo.value).trim() + '".');
    return;
  }
  adicionar();
  campo.value = '';
  comprasFiltraProdutos(campo, produtos, selectId, custoId);
  campo.focus();
}
