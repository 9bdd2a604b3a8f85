// "Financeiro": receivables and payables of the unit in one list with five
// totals and the everyday actions on the selected entry; the overdue list;
// and the generation of recurring entries. The account and settlement forms
// are those of the accounts list (account-forms.js).

registrarTela({ funcao: 'financeiro', titulo: 'Resumo financeiro', argumentos: 'titulo e chave', chaves: {
  financeiro: 'financeiro_ver', pagar: 'financeiro_ver', receber: 'financeiro_ver', vencidas: 'financeiro_ver' } });

var _finOverviewRows = [];  // the entries the overview last showed
// The selected entry's id; it outlives reloads, so a filter change keeps it.
window._foSel = null;
// Counts the overview's loads, so an answer overtaken by a later load is dropped.
var _finOverviewCarga = 0;

// The menu's finance keys; the title the menu passes is not used.
function financeiro(titulo, chave) {
  if (chave === 'pagar') return contasV28('DESPESA', 'Contas a Pagar');
  if (chave === 'receber') return contasV28('RECEITA', 'Contas a Receber');
  if (chave === 'vencidas') return financeiroVencidosV28();
  return financeiroResumoV28();
}

function finListaUnidade(tipo, status, busca) {
  var caminho = '/financeiro-v28/contas?unidade_id=' + encodeURIComponent(unidadeId) + '&tipo=' + encodeURIComponent(tipo);
  if (status !== undefined) caminho += '&status=' + encodeURIComponent(status) + '&busca=' + encodeURIComponent(busca);
  return api(caminho).then(function (r) { return Array.isArray(r) ? r : []; });
}

// How many accounts the list's filters hold (quantidade) and how many of them
// are overdue (vencidas): the lists are cut, the notice says by how much.
function finQuantidadeUnidade(tipo, status, busca) {
  var caminho = '/financeiro-v28/contas/quantidade?unidade_id=' + encodeURIComponent(unidadeId) +
    '&tipo=' + encodeURIComponent(tipo);
  if (status !== undefined) caminho += '&status=' + encodeURIComponent(status) + '&busca=' + encodeURIComponent(busca);
  return api(caminho).then(function (r) { return r || {}; });
}

// The line under a cut list: how many of how many it shows, or nothing
// when it shows them all.
function finAvisoCorte(mostrados, total, oQue, resto) {
  total = Number(total) || 0;
  if (mostrados >= total) return '';
  return '<p class="mv-fin-limite">Mostrando ' + esc(mostrados.toLocaleString('pt-BR')) + ' de ' +
    esc(total.toLocaleString('pt-BR')) + ' ' + esc(oQue) + '. ' + esc(resto) + '</p>';
}

function finResumoUnidade(tipo) {
  return api('/financeiro-v28/resumo?unidade_id=' + encodeURIComponent(unidadeId) + '&tipo=' + encodeURIComponent(tipo))
    .then(function (r) { return r || {}; });
}

async function financeiroResumoV28() {
  var campo = function (id, padrao) { var el = $id(id); return el ? el.value : padrao; };
  var busca = campo('foBusca', '');
  var tipo = campo('foTipo', 'TODOS');
  var status = campo('foStatus', 'TODOS');
  var carga = ++_finOverviewCarga;
  var lidos;
  try {
    // Both kinds are always read, whatever the kind filter: the totals need
    // both summaries and the list is cut here.
    lidos = await Promise.all([finListaUnidade('RECEITA', status, busca), finListaUnidade('DESPESA', status, busca),
      finResumoUnidade('RECEITA'), finResumoUnidade('DESPESA'), finQuantidadeUnidade(tipo, status, busca)]);
  } catch (e) {
    if (carga === _finOverviewCarga) conteudo.innerHTML = head('Financeiro') + notice(e.message);
    return;
  }
  if (carga !== _finOverviewCarga) return;
  var linhas = tipo === 'RECEITA' ? lidos[0] : tipo === 'DESPESA' ? lidos[1] : lidos[0].concat(lidos[1]);
  linhas = linhas.slice().sort(function (a, b) { return Number(b.id) - Number(a.id); });
  _finOverviewRows = linhas;
  var receitas = lidos[2];
  var despesas = lidos[3];
  // Money in is what the receivables' settlements and the sales paid at once
  // brought, as in the realised cash flow. In cents, so equal receipts and
  // payments give exactly zero (green).
  var recebidoCentavos = finCentavos(receitas.pago) + finCentavos(receitas.recebido_vendas);
  var recebido = recebidoCentavos / 100;
  var saldo = (recebidoCentavos - finCentavos(despesas.pago)) / 100;
  conteudo.innerHTML = head('Financeiro') +
    '<div class="mv-fin-cards mv-fin-cards5">' +
    finCartao('Receitas pagas', moneyBR(recebido), 'green') +
    finCartao('A receber', moneyBR(receitas.aberto), 'blue') +
    finCartao('Despesas pagas', moneyBR(despesas.pago), 'red') +
    finCartao('A pagar', moneyBR(despesas.aberto), 'mv-fin-orange') +
    finCartao('Saldo realizado', moneyBR(saldo), saldo >= 0 ? 'green' : 'red') +
    '</div>' +
    '<div class="toolbar">' +
    '<input id="foBusca" type="text" placeholder="Buscar" value="' + esc(busca) + '">' +
    '<button type="button" class="btn" onclick="financeiroResumoV28()">Buscar</button>' +
    '<select id="foTipo" onchange="financeiroResumoV28()">' + finOpcoes(['TODOS', 'RECEITA', 'DESPESA'], tipo) + '</select>' +
    '<select id="foStatus" onchange="financeiroResumoV28()">' + finOpcoes(FIN_STATUS, status) + '</select>' +
    '</div>' +
    '<div class="toolbar mv-fin-acoes">' +
    '<button type="button" class="btn primary" onclick="financeiroNovoV28()">Nova conta</button>' +
    '<button type="button" class="btn" onclick="financeiroOverviewAcao(\'pagar\')">Marcar como pago</button>' +
    '<button type="button" class="btn" onclick="financeiroOverviewAcao(\'editar\')">Editar</button>' +
    '<button type="button" class="btn" onclick="financeiroOverviewAcao(\'excluir\')">Excluir</button>' +
    '<button type="button" class="btn" onclick="financeiroVencidosV28()">Vencidos</button>' +
    '<button type="button" class="btn" onclick="financeiroGerarRecorrenciasV28()">Gerar recorrências</button>' +
    '<button type="button" class="btn" onclick="finImprimirLista()">Imprimir relatório</button>' +
    '</div>' +
    finAvisoCorte(linhas.length, lidos[4].quantidade, 'lançamentos', 'Use a busca ou os filtros para ver os demais.') +
    finOverviewTabela();
  // The marks are painted again once every row is in (drawn in two steps,
  // as the accounts list is).
  mvPreencheEmPartes($id('foTabela').querySelector('tbody'), linhas.map(finOverviewLinhaHtml),
    financeiroOverviewRenderSelection);
  financeiroOverviewRenderSelection();
}

// The table is built here rather than by negTable: its rows are clicked to
// select them.
function finOverviewTabela() {
  var cabecalho = ['', 'ID', 'Tipo', 'Descrição', 'Categoria', 'Valor', 'Vencimento', 'Status'];
  return '<div class="mv-tablewrap"><table class="neg-table" id="foTabela"><thead><tr>' +
    cabecalho.map(function (c) { return '<th>' + esc(c) + '</th>'; }).join('') + '</tr></thead><tbody></tbody></table></div>';
}

function finOverviewLinhaHtml(c) {
  return '<tr class="mv-fin-linha" onclick="finOverviewSeleciona(' + esc(JSON.stringify(Number(c.id))) + ')">' +
    ['○', esc(c.id), esc(c.tipo), esc(c.descricao), esc(c.categoria), esc(moneyBR(c.valor)), esc(mvDataBR(c.vencimento)),
      esc(c.status)].map(function (cel) { return '<td>' + cel + '</td>'; }).join('') + '</tr>';
}

function finOverviewSeleciona(id) {
  window._foSel = id;
  financeiroOverviewRenderSelection();
}

// Marks the selected entry in place: its row tinted with "●", every other
// row plain with "○".
function financeiroOverviewRenderSelection() {
  var tabela = $id('foTabela');
  if (!tabela) return;
  var sel = window._foSel;
  for (var i = 1; i < tabela.rows.length; i++) {
    var linha = tabela.rows[i];
    var marcada = sel !== null && sel !== undefined && Number(linha.cells[1].textContent) === Number(sel);
    linha.style.background = marcada ? '#eef5ff' : '';
    linha.cells[0].textContent = marcada ? '●' : '○';
  }
}

// From the overview a new entry is always a payable.
function financeiroNovoV28() {
  _finV28Tipo = 'DESPESA';
  return contaFormV28(null);
}

async function financeiroOverviewAcao(acao) {
  var sel = window._foSel;
  var entrada = sel === null || sel === undefined ? null
    : _finOverviewRows.find(function (r) { return Number(r.id) === Number(sel); });
  if (!entrada) {
    alert('Selecione um lançamento.');
    return;
  }
  // The forms of the accounts list find their record and kind here.
  _finV28Tipo = _tipoNormFront(entrada.tipo);
  _finV28Rows = _finOverviewRows;
  if (acao === 'pagar') {
    if (String(entrada.status).toUpperCase() === 'PAGO') return;
    var detalhe = await finCarregaDetalhe(entrada.id);
    if (!detalhe) return;
    return quitarContaFormV28(entrada.id, detalhe);
  }
  if (acao === 'editar') return contaFormV28(entrada.id);
  if (acao === 'excluir') {
    if (!confirm('Excluir este lançamento financeiro?')) return;
    try {
      await api('/financeiro-v28/contas/' + encodeURIComponent(entrada.id), { method: 'DELETE' });
    } catch (e) {
      alert(e.message);
      return;
    }
    window._foSel = null;
    return financeiroResumoV28();
  }
}

// Receivables first, then payables, each in the service's order: the open
// and partly settled ones due before today on the shop's calendar.
async function financeiroVencidosV28() {
  var hoje = mvHojeISO();
  var lidos;
  try {
    lidos = await Promise.all([finListaUnidade('RECEITA'), finListaUnidade('DESPESA'), finQuantidadeUnidade('TODOS')]);
  } catch (e) {
    alert(e.message);
    return;
  }
  var vencidas = lidos[0].concat(lidos[1]).filter(function (c) {
    var status = String(c.status || '').toUpperCase();
    var vencimento = String(c.vencimento || '').slice(0, 10);
    return (status === 'ABERTO' || status === 'PARCIAL') && vencimento !== '' && vencimento < hoje;
  });
  conteudo.innerHTML = head('Contas vencidas') +
    '<div class="toolbar">' +
    '<button type="button" class="btn" onclick="financeiroResumoV28()">Voltar ao Financeiro</button>' +
    '<button type="button" class="btn" onclick="imprimirRelatorio()">Imprimir relatório</button>' +
    '</div>' +
    finAvisoCorte(vencidas.length, lidos[2].vencidas, 'contas vencidas', 'A lista traz as de vencimento mais antigo.') +
    negTable(['Tipo', 'Descrição', 'Valor', 'Vencimento'], vencidas.map(function (c) {
      return [esc(c.tipo), esc(c.descricao), esc(moneyBR(c.valor)), esc(mvDataBR(c.vencimento))];
    }));
}

// The service generates, for each recurring template of the unit, the
// entries due up to the date typed (sent as typed), once per period.
async function financeiroGerarRecorrenciasV28() {
  var limite = prompt('Gerar lançamentos até (AAAA-MM-DD):', mvHojeISO());
  if (limite === null || limite === '') return;
  var resposta;
  try {
    resposta = await api('/financeiro-v28/recorrencias/gerar?unidade_id=' + encodeURIComponent(unidadeId) +
      '&data_limite=' + encodeURIComponent(limite), { method: 'POST' });
  } catch (e) {
    alert(e.message);
    return;
  }
  alert((resposta && resposta.quantidade !== undefined ? resposta.quantidade : 0) + ' lançamento(s) recorrente(s) gerado(s).');
  return financeiroResumoV28();
}
