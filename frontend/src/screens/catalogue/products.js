// "Produtos e Estoque": the unit's products with their stock, filtered by
// text, category and activity, with the actions on each product. The whole
// list is loaded at every change, each record slim (what its row shows, the
// codes its label prints); the form lives in product-form.js and reads the
// whole record, the stock adjustment in stock/stock-adjustment.js.

registrarTela({ funcao: 'produtos', titulo: 'Produtos', chaves: { produtos: 'produtos_ver' } });

var _v28Produtos = [];        // the records of the last list load, looked up by id
var _v28ProdVez = 0;          // counts the loads, so only the latest draws
var _v28ProdPedido = null;    // cancels the reads of a load a newer one overtakes
var _v28ProdInicio = -1;      // the first row drawn in the list's window
// The last list the service gave without a category, with the search and
// "Mostrar inativos" it was asked with: a category chosen next is shown from
// it at once, and drawn again when the service answers.
var _v28ProdBase = null;

// A shop has thousands of products, and a table of ten thousand rows with
// their buttons took seconds to lay out here. So the list shows every row but
// draws only those in view (and some around them), each row of one fixed
// height inside the list's own scrolling box; printing draws them all.
var PROD_LINHA = 52;          // px, the height of every row (two lines of a name)
var PROD_FOLGA = 20;          // rows drawn beyond each edge of the view

var PROD_COLUNAS = ['ID', 'Código', 'Produto', 'Marca', 'Categoria', 'Un.', 'Custo', 'Preço', 'Estoque', 'Mín.',
  'Localização', 'Fornecedor', 'Status', 'Ações'];

// The filters on screen, or none when the screen is not shown.
function prodFiltros() {
  var busca = $id('prodBusca'), categoria = $id('prodCategoria'), inativos = $id('prodInativos');
  return {
    busca: busca ? busca.value : '',
    categoria: categoria ? categoria.value : '',
    inativos: inativos ? inativos.checked : false
  };
}

async function produtos() {
  var filtros = prodFiltros();
  var vez = ++_v28ProdVez;
  var tela = mvTelaVez;
  var lista = $id('prodLista');
  var rolagem = lista ? { top: lista.scrollTop, left: lista.scrollLeft } : null;
  // Opened from another screen: what the page holds may be long out of date.
  if (!lista) _v28ProdBase = null;
  // A list of thousands of products takes a while to arrive and decode: one
  // a newer load overtakes is cancelled rather than decoded for nothing.
  if (_v28ProdPedido) _v28ProdPedido.abort();
  var pedido = typeof AbortController === 'function' ? new AbortController() : null;
  _v28ProdPedido = pedido;
  var opcoes = pedido ? { signal: pedido.signal } : {};
  var resultado;
  try {
    resultado = await Promise.all([
      api('/produtos-v28?unidade_id=' + encodeURIComponent(unidadeId) + '&busca=' + encodeURIComponent(filtros.busca) +
        '&categoria=' + encodeURIComponent(filtros.categoria) + '&mostrar_inativos=' + (filtros.inativos ? 'true' : 'false'),
      opcoes),
      api('/produtos-v28/categorias', opcoes)
    ]);
  } catch (e) {
    if (vez === _v28ProdVez && tela === mvTelaVez) conteudo.innerHTML = head('Produtos e Estoque') + notice(e.message);
    return;
  }
  // Another load started since, or the user went to another screen.
  if (vez !== _v28ProdVez || tela !== mvTelaVez) return;
  _v28Produtos = Array.isArray(resultado[0]) ? resultado[0] : [];
  var categorias = Array.isArray(resultado[1]) ? resultado[1] : [];
  if (!filtros.categoria) _v28ProdBase = { busca: filtros.busca, inativos: filtros.inativos, lista: _v28Produtos };
  conteudo.innerHTML = head('Produtos e Estoque') + prodToolbars(filtros, categorias) +
    '<div id="prodArea">' + prodTabela() + '</div>';
  prodPreparaLista(rolagem);
}

function prodToolbars(filtros, categorias) {
  var cats = '<option value="">Todas</option>';
  var achou = !filtros.categoria;
  categorias.forEach(function (c) {
    var sel = String(c) === filtros.categoria;
    if (sel) achou = true;
    cats += '<option value="' + esc(c) + '"' + (sel ? ' selected' : '') + '>' + esc(c) + '</option>';
  });
  // A category no product carries any more stays chosen, so the list shown
  // and the filter agree.
  if (!achou) cats += '<option value="' + esc(filtros.categoria) + '" selected>' + esc(filtros.categoria) + '</option>';
  return '<div class="toolbar">' +
    '<input id="prodBusca" type="search" placeholder="Buscar" aria-label="Buscar" value="' + esc(filtros.busca) + '" ' +
    'onkeydown="if (event.key === \'Enter\') produtos()">' +
    '<button type="button" class="btn" onclick="produtos()">Buscar</button>' +
    '<select id="prodCategoria" aria-label="Categoria" onchange="prodMudaCategoria()">' + cats + '</select>' +
    '<label class="mv-prod-check"><input id="prodInativos" type="checkbox" onchange="produtos()"' +
    (filtros.inativos ? ' checked' : '') + '> Mostrar inativos</label></div>' +
    '<div class="toolbar">' +
    '<button type="button" class="btn primary" onclick="novoProduto()">Novo produto</button>' +
    '<button type="button" class="btn" onclick="imprimirPosicaoEstoqueV28()">Imprimir posição de estoque</button>' +
    '<button type="button" class="btn" onclick="mvAcao(\'imprimirEtiquetasLoteV28\')">Etiquetas em lote</button></div>';
}

// A category filters the products the page already has at once (the
// service's rule, the category as typed, keeps their order), when they are
// the last list the service gave for the same search without a category;
// the service's answer then draws the list again.
function prodMudaCategoria() {
  var filtros = prodFiltros();
  var base = _v28ProdBase;
  var area = $id('prodArea');
  if (area && base && base.busca === filtros.busca && base.inativos === filtros.inativos) {
    _v28Produtos = !filtros.categoria ? base.lista : base.lista.filter(function (p) {
      return String(p.categoria === null || p.categoria === undefined ? '' : p.categoria) === filtros.categoria;
    });
    area.innerHTML = prodTabela();
    prodPreparaLista(null);
  }
  return produtos();
}

// Changes make the list the page holds out of date.
function prodMudou() {
  _v28ProdBase = null;
  return produtos();
}

// The cells of one product, escaped.
function prodLinha(p) {
  var id = Number(p.id);
  var ativo = p.ativo !== false;
  return [
    esc(p.id), esc(p.codigo),
    '<span class="mv-prod-nome">' + esc(p.nome) + '</span>',
    esc(p.marca), esc(p.categoria), esc(p.unidade || 'UN'),
    esc(moneyBR(p.custo)), esc(moneyBR(p.preco)),
    esc(qtdBR(p.estoque_nuvem === undefined || p.estoque_nuvem === null ? 0 : p.estoque_nuvem)),
    esc(qtdBR(p.estoque_minimo)), esc(p.localizacao),
    '<span class="mv-prod-nome">' + esc(p.fornecedor_principal) + '</span>',
    ativo ? 'ATIVO' : 'INATIVO',
    '<button type="button" class="btn" onclick="editarProdutoV28(' + id + ')">Editar</button>' +
    '<button type="button" class="btn" onclick="ajustarProdutoV28(' + id + ')">Ajustar estoque</button>' +
    '<button type="button" class="btn" onclick="mvAcao(\'imprimirEtiquetaV28\', ' + id + ')">Imprimir etiqueta</button>' +
    '<button type="button" class="btn" onclick="statusProdutoV28(' + id + ', ' + (ativo ? 'false' : 'true') + ')">' +
    (ativo ? 'Inativar' : 'Reativar') + '</button>'
  ];
}

// The longest text of a column, in characters, within the bounds a column
// of that kind is given (em units are near enough to a character).
function prodLargura(campo, minimo, maximo) {
  var maior = 0;
  for (var i = 0; i < _v28Produtos.length; i++) {
    var v = _v28Produtos[i][campo];
    if (v && String(v).length > maior) maior = String(v).length;
  }
  return Math.max(minimo, Math.min(maximo, Math.ceil(maior * 0.62) + 2)) + 'em';
}

// The table with the rows of the first window. Every row lays its cells on
// the same grid, and the columns that do not wrap are as wide as their
// longest text in the whole list (within bounds), so columns stay put while
// other rows are drawn in.
function prodTabela() {
  _v28ProdInicio = -1;
  var colunas = '4.5em ' + prodLargura('codigo', 6, 18) + ' minmax(180px, 260px) ' + prodLargura('marca', 6, 14) + ' ' +
    prodLargura('categoria', 7, 16) + ' 3.6em 7.2em 7.2em 6.4em 5.6em ' + prodLargura('localizacao', 9, 16) +
    ' minmax(180px, 260px) 5.6em 440px';
  var linhas = [];
  var fim = Math.min(_v28Produtos.length, 2 * PROD_FOLGA + 20);
  for (var i = 0; i < fim; i++) linhas.push(prodLinha(_v28Produtos[i]));
  // Written into the markup (not set on the elements), so the list still
  // scrolls and draws when its markup is put back after a label is printed.
  return negTable(PROD_COLUNAS, linhas)
    .replace('<div class="mv-tablewrap">', '<div class="mv-tablewrap" id="prodLista" onscroll="prodDesenhaJanela(false)">')
    .replace('<table class="neg-table">', '<table class="neg-table mv-prod-table" style="--mv-prod-colunas: ' + colunas + '">')
    .replace('<tbody>', '<tbody style="height: ' + (_v28Produtos.length * PROD_LINHA) + 'px">');
}

// A reload of the screen keeps the list where it was.
function prodPreparaLista(rolagem) {
  var caixa = $id('prodLista');
  if (!caixa) return;
  _v28ProdInicio = 0;
  if (rolagem && (rolagem.top || rolagem.left)) {
    caixa.scrollTop = rolagem.top;
    caixa.scrollLeft = rolagem.left;
    prodDesenhaJanela(false);
  } else if (caixa.clientHeight > PROD_FOLGA * 2 * PROD_LINHA) {
    // A screen taller than the first rows drawn.
    prodDesenhaJanela(true);
  }
}

// Draws the rows in view and some around them, at their place in the list;
// nothing when the rows drawn already cover the view.
function prodDesenhaJanela(sempre) {
  var caixa = $id('prodLista');
  if (!caixa) return;
  var total = _v28Produtos.length;
  var visiveis = Math.ceil(caixa.clientHeight / PROD_LINHA) + 1;
  var primeira = Math.floor(caixa.scrollTop / PROD_LINHA);
  // The window starts on a multiple of the margin, so small scrolls draw nothing.
  var inicio = Math.max(0, Math.floor(primeira / PROD_FOLGA) * PROD_FOLGA - PROD_FOLGA);
  if (!sempre && inicio === _v28ProdInicio) return;
  var fim = Math.min(total, inicio + visiveis + 3 * PROD_FOLGA);
  var html = '';
  for (var i = inicio; i < fim; i++) html += '<tr><td>' + prodLinha(_v28Produtos[i]).join('</td><td>') + '</td></tr>';
  var corpo = caixa.querySelector('tbody');
  corpo.style.paddingTop = (inicio * PROD_LINHA) + 'px';
  corpo.innerHTML = html;
  _v28ProdInicio = inicio;
}

// Prints the list as shown, every row of it: the rows are all drawn for the
// printer and the window comes back after.
function imprimirPosicaoEstoqueV28() {
  prodTudoParaImpressao(true);
  try {
    window.print();
  } finally {
    prodTudoParaImpressao(false);
  }
}

function prodTudoParaImpressao(tudo) {
  var caixa = $id('prodLista');
  if (!caixa) return;
  var corpo = caixa.querySelector('tbody');
  if (tudo) {
    if (caixa.classList.contains('mv-prod-impressao')) return;
    var html = '';
    for (var i = 0; i < _v28Produtos.length; i++) html += '<tr><td>' + prodLinha(_v28Produtos[i]).join('</td><td>') + '</td></tr>';
    caixa.classList.add('mv-prod-impressao');
    corpo.style.paddingTop = '0px';
    corpo.style.height = 'auto';
    corpo.innerHTML = html;
  } else if (caixa.classList.contains('mv-prod-impressao')) {
    caixa.classList.remove('mv-prod-impressao');
    corpo.style.height = (_v28Produtos.length * PROD_LINHA) + 'px';
    prodDesenhaJanela(true);
  }
}

// The browser's own print command prints every row too.
window.addEventListener('beforeprint', function () { prodTudoParaImpressao(true); });
window.addEventListener('afterprint', function () { prodTudoParaImpressao(false); });

async function statusProdutoV28(id, ativo) {
  try {
    await api('/produtos/' + encodeURIComponent(id) + '/status', { method: 'POST', body: JSON.stringify({ ativo: !!ativo }) });
  } catch (e) {
    alert(e.message);
    return;
  }
  await prodMudou();
}
