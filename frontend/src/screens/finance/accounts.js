// "Contas a Pagar" and "Contas a Receber": the unit's accounts of one kind
// with their totals, and the toolbar's actions on the ticked account. The
// service does the bookkeeping (balances, interest, statuses); the page
// sends what the user typed and shows what it answers.
//
// The finance dispatcher (overview.js) opens this list; the overview shares
// its page state, so the account and settlement forms find their record.

var _finV28Tipo = 'RECEITA';  // the kind of the list in use; forms and reloads use it
var _finV28Rows = [];         // the rows last listed; the edit form looks its record up here
// Counts the list's loads, so an answer overtaken by a later load is dropped.
var _finV28Carga = 0;

// The service's default page of accounts: a list of exactly this many rows
// may have more behind it.
var FIN_LIMITE_LISTA = 1000;

// Older records say RECEBER and PAGAR for RECEITA and DESPESA.
function _tipoNormFront(tipo) {
  var t = String(tipo === null || tipo === undefined ? '' : tipo).toUpperCase();
  if (t === 'RECEBER') return 'RECEITA';
  if (t === 'PAGAR') return 'DESPESA';
  return t;
}

// What the kind decides on screen.
function finTextosDoTipo(tipo) {
  return _tipoNormFront(tipo) === 'RECEITA'
    ? { titulo: 'Contas a Receber', contato: 'Cliente', meio: 'clientes e recebimentos', busca: 'cliente', pago: 'Recebida' }
    : { titulo: 'Contas a Pagar', contato: 'Fornecedor', meio: 'fornecedores e pagamentos', busca: 'fornecedor', pago: 'Paga' };
}

// The list of the given kind under its own title (after a save, a settlement
// or "Voltar").
function finRecarregaLista(tipo) {
  var t = _tipoNormFront(tipo);
  return contasV28(t, finTextosDoTipo(t).titulo);
}

// An account's situation in words. A partly settled account reads "Baixa
// parcial" even past its due date.
function finSituacaoV28(c) {
  var status = String(c.status || '').toUpperCase();
  if (status === 'CANCELADO') return 'Cancelada';
  if (status === 'PAGO') return finTextosDoTipo(c.tipo).pago;
  if (status === 'PARCIAL') return 'Baixa parcial';
  var vencimento = String(c.vencimento || '').slice(0, 10);
  if (vencimento && vencimento < mvHojeISO()) return 'Atrasada';
  return 'Em aberto';
}

function finCartao(rotulo, valor, cor) {
  return '<div class="card stat"><div class="metricLabel">' + esc(rotulo) + '</div>' +
    '<div class="metric' + (cor ? ' ' + cor : '') + '">' + esc(valor) + '</div></div>';
}

async function contasV28(tipo, titulo) {
  _finV28Tipo = _tipoNormFront(tipo);
  var textos = finTextosDoTipo(_finV28Tipo);
  titulo = titulo || textos.titulo;
  // The filters on screen survive every reload of the list; opened from
  // another screen the list starts unfiltered.
  var campoBusca = $id('finBusca');
  var campoStatus = $id('finStatus');
  var busca = campoBusca ? campoBusca.value : '';
  var status = campoStatus ? campoStatus.value : 'TODOS';
  var carga = ++_finV28Carga;
  var lidos;
  try {
    lidos = await Promise.all([
      api('/financeiro-v28/contas?unidade_id=' + encodeURIComponent(unidadeId) + '&tipo=' + encodeURIComponent(_finV28Tipo) +
        '&status=' + encodeURIComponent(status) + '&busca=' + encodeURIComponent(busca)),
      api('/financeiro-v28/resumo?unidade_id=' + encodeURIComponent(unidadeId) + '&tipo=' + encodeURIComponent(_finV28Tipo))
    ]);
  } catch (e) {
    if (carga === _finV28Carga) conteudo.innerHTML = head(titulo) + notice(e.message);
    return;
  }
  if (carga !== _finV28Carga) return;
  var linhas = Array.isArray(lidos[0]) ? lidos[0] : [];
  var resumo = lidos[1] || {};
  _finV28Rows = linhas;
  conteudo.innerHTML = head(titulo) +
    '<p class="mv-fin-sub">Controle profissional de ' + esc(textos.meio) + ', vencimentos, parcelas e baixas.</p>' +
    '<div class="mv-fin-cards mv-fin-cards4">' +
    finCartao('Em aberto', moneyBR(resumo.aberto), 'blue') +
    finCartao('Vencido', moneyBR(resumo.vencido), 'red') +
    finCartao('A vencer', moneyBR(resumo.a_vencer), 'mv-fin-orange') +
    finCartao('Pago/Recebido', moneyBR(resumo.pago), 'green') +
    '</div>' +
    finFiltrosHtml(textos, busca, status) +
    finAcoesHtml() +
    '<div id="finTabela">' + negTable(['', 'ID', textos.contato, 'Documento', 'Descrição', 'Valor', 'Emissão',
      'Vencimento', 'Categoria', 'Pagamento', 'Situação'], []) + '</div>' +
    (linhas.length === FIN_LIMITE_LISTA
      ? '<p class="mv-fin-limite">Mostrando os primeiros 1.000 lançamentos. Use a busca ou o filtro de situação para ver os demais.</p>'
      : '');
  mvPreencheEmPartes($id('finTabela').querySelector('tbody'), linhas.map(finLinhaHtml));
}

// A print started before the rest of the rows came in prints them all.
function finImprimirLista() {
  mvListaInteira();
  imprimirRelatorio();
}

var FIN_STATUS = ['TODOS', 'ABERTO', 'PARCIAL', 'PAGO', 'CANCELADO'];

function finOpcoes(valores, atual) {
  return valores.map(function (v) {
    return '<option value="' + esc(v) + '"' + (v === atual ? ' selected' : '') + '>' + esc(v) + '</option>';
  }).join('');
}

function finFiltrosHtml(textos, busca, status) {
  return '<div class="toolbar">' +
    '<input id="finBusca" type="text" value="' + esc(busca) + '" placeholder="Buscar por ' + esc(textos.busca) +
    ', descrição, documento ou vencimento">' +
    '<button type="button" class="btn" onclick="finRecarregaLista(_finV28Tipo)">Buscar</button>' +
    '<select id="finStatus" onchange="finRecarregaLista(_finV28Tipo)">' + finOpcoes(FIN_STATUS, status) + '</select>' +
    '</div>';
}

function finAcoesHtml() {
  var botao = function (rotulo, acao, primario) {
    return '<button type="button" class="btn' + (primario ? ' primary' : '') + '" onclick="' + acao + '">' + rotulo + '</button>';
  };
  return '<div class="toolbar mv-fin-acoes">' +
    botao('Nova conta', 'contaFormV28(null)', true) +
    botao('Nova parcelada', 'contaParceladaFormV28()') +
    botao('Baixa total', 'contaAcaoV28(\'quitar\')') +
    botao('Baixa parcial', 'contaAcaoV28(\'parcial\')') +
    botao('Cancelar conta', 'contaAcaoV28(\'cancelar\')') +
    botao('Editar', 'contaAcaoV28(\'edit\')') +
    botao('Detalhes / Baixas', 'contaAcaoV28(\'det\')') +
    botao('Imprimir relatório', 'finImprimirLista()') +
    '</div>';
}

function finLinhaHtml(c) {
  var contraparte = c.contraparte ? '<b>' + esc(c.contraparte) + '</b>' : '-';
  return '<tr>' + [
    '<input type="checkbox" class="mv-fin-sel" value="' + esc(c.id) + '" aria-label="Selecionar conta ' + esc(c.id) + '">',
    '#' + esc(c.id), contraparte, esc(c.numero_documento), esc(c.descricao), esc(moneyBR(c.valor)),
    esc(mvDataBR(c.emissao)), esc(mvDataBR(c.vencimento)), esc(c.categoria), esc(c.forma_pagamento || c.tipo_cobranca || ''),
    '<b>' + esc(finSituacaoV28(c)) + '</b>'
  ].map(function (cel) { return '<td>' + cel + '</td>'; }).join('') + '</tr>';
}

// The topmost ticked account's id; with none ticked, says so and gives null.
function finSelectedV28() {
  var marcada = document.querySelector('#finTabela .mv-fin-sel:checked');
  if (!marcada) {
    alert('Selecione uma conta.');
    return null;
  }
  return Number(marcada.value);
}

// The toolbar's actions on the ticked account. Every action is offered
// whatever the account's status: the service refuses what it must, and its
// message is shown.
async function contaAcaoV28(acao) {
  var id = finSelectedV28();
  if (id === null) return;
  if (acao === 'edit') return contaFormV28(id);
  if (acao === 'det') return detalhesContaV28(id);
  if (acao === 'cancelar') {
    if (!confirm('Cancelar esta conta? O lançamento ficará no histórico como CANCELADO.')) return;
    try {
      await api('/financeiro-v28/contas/' + encodeURIComponent(id) + '/cancelar', { method: 'POST' });
    } catch (e) {
      alert(e.message);
      return;
    }
    return finRecarregaLista(_finV28Tipo);
  }
  if (acao === 'parcial' || acao === 'quitar') {
    var detalhe = await finCarregaDetalhe(id);
    if (!detalhe) return;
    return acao === 'parcial' ? baixaParcialFormV28(id, detalhe) : quitarContaFormV28(id, detalhe);
  }
}

// The account's detail (account, settlements, balance, interest due); a
// failure is shown and gives null.
async function finCarregaDetalhe(id) {
  try {
    return await api('/financeiro-v28/contas/' + encodeURIComponent(id));
  } catch (e) {
    alert(e.message);
    return null;
  }
}
