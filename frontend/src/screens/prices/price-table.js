// The unit's active products with cost, price and markup on cost, filtered by
// text, category or supplier, for consulting and printing. It changes nothing.

registrarTela({ funcao: 'tabelaPrecos', titulo: 'Tabela de Preços', chaves: { tabela: 'produtos_ver' } });

// Counts the loads, so an answer overtaken by a later one is dropped.
var _tpCarga = 0;

async function tabelaPrecos(titulo) {
  titulo = titulo || 'Tabela de Preços';
  var categorias, fornecedores;
  try {
    var lidos = await Promise.all([api('/produtos-v28/categorias'), api('/fornecedores')]);
    categorias = Array.isArray(lidos[0]) ? lidos[0] : [];
    fornecedores = Array.isArray(lidos[1]) ? lidos[1] : [];
  } catch (e) {
    conteudo.innerHTML = head(titulo) + notice(e.message);
    return;
  }
  conteudo.innerHTML = head(titulo) +
    '<p class="mv-tp-note">Consulta e impressão geral, por categoria ou fornecedor.</p>' +
    '<div class="toolbar">' +
    '<input id="tpBusca" type="text" placeholder="Buscar produto ou código" ' +
    'onkeydown="if (event.key === \'Enter\') filtrarTabelaPrecos()">' +
    '<select id="tpCategoria"><option value="">Todas</option>' + categorias.map(function (c) {
      return '<option value="' + esc(c) + '">' + esc(c) + '</option>';
    }).join('') + '</select>' +
    '<select id="tpFornecedor">' + opt(fornecedores, null, 'Todos os fornecedores') + '</select>' +
    '<button type="button" class="btn" onclick="filtrarTabelaPrecos()">Buscar</button>' +
    '<button type="button" class="btn primary" onclick="imprimirRelatorio()">Imprimir tabela</button>' +
    '</div><div id="tpTabela"></div>';
  await filtrarTabelaPrecos();
}

// The query, form-encoded: unidade_id always; the search (trimmed), the
// category and the supplier only when set.
function tpCaminho() {
  var valor = function (id) { var campo = $id(id); return campo ? campo.value : ''; };
  var q = new URLSearchParams();
  q.set('unidade_id', unidadeId);
  var busca = valor('tpBusca').trim();
  if (busca) q.set('busca', busca);
  if (valor('tpCategoria')) q.set('categoria', valor('tpCategoria'));
  if (valor('tpFornecedor')) q.set('fornecedor_id', valor('tpFornecedor'));
  return '/tabela-precos?' + q.toString();
}

// The markup on cost, (price − cost) ÷ cost × 100, with two decimals and a
// decimal point. Worked out in cents and hundredths of a percent, rounded
// half away from zero, so binary fractions of reais cannot tip the last digit.
function tpMargem(custo, preco) {
  var c = Math.round(Number(custo) * 100);
  var p = Math.round(Number(preco) * 100);
  if (!isFinite(c) || !isFinite(p) || c === 0) return '0.00';
  var q = (p - c) * 10000 / c;
  var centesimos = Math.round(Math.abs(q));
  if (centesimos === 0) return '0.00';
  var resto = centesimos % 100;
  return (q < 0 ? '-' : '') + Math.floor(centesimos / 100) + '.' + (resto < 10 ? '0' : '') + resto;
}

async function filtrarTabelaPrecos() {
  var area = $id('tpTabela');
  if (!area) return;
  var carga = ++_tpCarga;
  var linhas, falha = null;
  try {
    linhas = await api(tpCaminho());
  } catch (e) {
    falha = e;
  }
  if (carga !== _tpCarga || !area.isConnected) return;
  if (falha) {
    // Only the table goes: the filters stay to try again.
    area.innerHTML = notice(falha.message);
    return;
  }
  linhas = Array.isArray(linhas) ? linhas : [];
  var corpo = linhas.map(function (r) {
    return [esc(r.codigo), esc(r.nome), esc(r.categoria), esc(r.unidade || 'UN'), esc(r.fornecedor), esc(qtdBR(r.estoque)),
      esc(moneyBR(r.custo)), esc(moneyBR(r.preco)), esc(tpMargem(r.custo, r.preco))];
  });
  area.innerHTML = negTable(['Código', 'Produto', 'Categoria', 'Un.', 'Fornecedor', 'Estoque', 'Custo', 'Preço', 'Margem %'],
    corpo) + '<div class="mv-tp-count">' + linhas.length + ' produto(s) listado(s)</div>';
}
