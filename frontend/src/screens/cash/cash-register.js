// The cash register of one terminal: open it with an amount, register
// supplies and withdrawals, close it with the counted amount. The service
// keeps the shifts and adds up the figures; the page only shows its latest
// summary after each action.

registrarTela({ funcao: 'caixa', titulo: 'Caixa', chaves: { caixa: 'caixa_ver' } });

var _cxTerms = [];          // the unit's terminals
var _cxResumo = null;       // the last summary the service gave
var _cxTerminalId = null;   // the chosen terminal, kept while the page lives

async function caixa() {
  try {
    _cxTerms = (await api('/caixas-terminais?unidade_id=' + encodeURIComponent(unidadeId))) || [];
  } catch (e) {
    conteudo.innerHTML = head('Caixa') + notice(e.message);
    return;
  }
  if (!_cxTerms.length) {
    _cxResumo = null;
    conteudo.innerHTML = head('Caixa') + '<div class="notice"><b>Nenhum caixa/terminal cadastrado nesta loja.</b><br>' +
      'Cadastre um terminal em Administração → Lojas, Estoques e Caixas.</div>';
    return;
  }
  // Another unit's terminal is not in this list: its first one is taken.
  if (!cxTerminal(_cxTerminalId)) _cxTerminalId = _cxTerms[0].id;
  conteudo.innerHTML = head('Caixa') +
    '<div class="toolbar"><label for="cxTerminal" class="mv-cx-label">Terminal: </label>' +
    '<select id="cxTerminal" onchange="_cxTerminalId = Number(this.value); carregarCaixaV28()">' +
    opt(_cxTerms, _cxTerminalId) + '</select>' +
    '<button type="button" class="btn" onclick="carregarCaixaV28()">Atualizar</button></div>' +
    '<div id="cxResumo"></div>';
  await carregarCaixaV28();
}

function cxTerminal(id) {
  return _cxTerms.find(function (t) { return String(t.id) === String(id); }) || null;
}

// An amount field as a number; empty goes as 0 and the service decides
// whether that is acceptable. Null for a text that is no number, marked at
// its field, and nothing is sent.
function cxValor(id) {
  return mvLeNumero(id);
}

function cxAberto() {
  return !!(_cxResumo && _cxResumo.status === 'ABERTO' && _cxResumo.caixa);
}

async function carregarCaixaV28() {
  var area = $id('cxResumo');
  if (!area) return;
  var lista = $id('cxTerminal');
  var terminalId = lista ? lista.value : _cxTerminalId;
  var terminal = cxTerminal(terminalId);
  var nome = terminal && terminal.nome ? terminal.nome : 'Caixa';
  var r, falha = null;
  try {
    r = await api('/caixa/resumo?unidade_id=' + encodeURIComponent(unidadeId) +
      '&caixa_terminal_id=' + encodeURIComponent(terminalId));
  } catch (e) {
    falha = e;
  }
  // The user may have left the screen or chosen another terminal meanwhile:
  // this answer, or this failure, is no longer theirs to see.
  if (!area.isConnected || (lista && lista.value !== String(terminalId))) return;
  if (falha) {
    _cxResumo = null;
    area.innerHTML = notice(falha.message);
    return;
  }
  _cxResumo = r;
  area.innerHTML = cxAberto() ? cxHtmlAberto(r, nome) : cxHtmlFechado(nome);
}

function cxHtmlFechado(nome) {
  return '<div class="mv-panel"><h3>' + esc(nome) + ' está fechado.</h3>' +
    '<div class="formgrid"><div class="field"><label for="cxAbertura">Valor de abertura</label>' +
    mvCampoNumero('cxAbertura', 0, 'moeda') + '</div></div>' +
    '<div class="actionbar"><button type="button" class="btn primary" id="cxAbrirBtn" onclick="abrirCaixaV28()">Abrir ' +
    esc(nome) + '</button></div></div>';
}

function cxHtmlAberto(r, nomeDaLista) {
  var c = r.caixa;
  var f = r.formas || {};
  var nome = c.terminal_nome || nomeDaLista;
  var esperado = Number(r.dinheiro_esperado);
  if (!isFinite(esperado)) esperado = 0;
  function linha(rotulo, valor) {
    return '<div class="mv-cx-line"><span>' + rotulo + '</span><b>' + esc(moneyBR(valor)) + '</b></div>';
  }
  var movimentos = (r.movimentos || []).map(function (m) {
    return [esc(m.tipo), esc(m.descricao), esc(moneyBR(m.valor)), esc(mvDataHoraBR(m.criado_em)), esc(m.usuario_nome)];
  });
  return '<div class="grid3">' +
    '<div class="card"><h3>' + esc(nome) + ' — Caixa #' + esc(c.id) + ' ABERTO</h3>' +
    '<div class="metricLabel">Abertura</div><div class="mv-cx-value">' + esc(mvDataHoraBR(c.aberto_em)) + '</div>' +
    '<div class="metricLabel">Valor inicial</div><div class="mv-cx-value">' + esc(moneyBR(c.valor_abertura)) + '</div></div>' +
    '<div class="card"><h3>Vendas por pagamento</h3>' +
    linha('Dinheiro: ', f.DINHEIRO) + linha('PIX: ', f.PIX) + linha('Cartão: ', f.CARTAO) + linha('Prazo: ', f.PRAZO) +
    '<div class="mv-cx-line mv-cx-total"><span>Total: </span><b>' + esc(moneyBR(f.TOTAL)) + '</b></div></div>' +
    '<div class="card"><h3>Movimentos</h3>' +
    linha('Suprimentos: ', r.suprimentos) + linha('Sangrias: ', r.sangrias) +
    '<div class="metricLabel mv-cx-gap">Dinheiro esperado</div>' +
    '<div class="metric blue" id="cxEsperado">' + esc(moneyBR(r.dinheiro_esperado)) + '</div></div>' +
    '</div>' +
    '<div class="actionbar no-print">' +
    '<button type="button" class="btn primary" onclick="movCaixaV28(\'SUPRIMENTO\')">Registrar suprimento</button>' +
    '<button type="button" class="btn" onclick="movCaixaV28(\'SANGRIA\')">Registrar sangria</button></div>' +
    '<div class="mv-panel"><h3>Fechamento</h3>' +
    '<div class="formgrid"><div class="field"><label for="cxContado">Valor contado</label>' +
    mvCampoNumero('cxContado', esperado, 'moeda') + '</div></div>' +
    '<div class="actionbar"><button type="button" class="btn primary" id="cxFecharBtn" onclick="fecharCaixaV28()">Fechar ' +
    esc(nome) + '</button></div></div>' +
    '<h3>Movimentações do caixa</h3>' +
    negTable(['Tipo', 'Descrição', 'Valor', 'Data', 'Usuário'], movimentos);
}

function cxOcupado(id, ocupado) {
  var b = $id(id);
  if (b) b.disabled = ocupado;
}

// Posts one change of the shift with its button held off, so a double click
// cannot record it twice; a refusal is shown in an alert and leaves the form
// as it was. True when the service took it.
async function cxEnviar(botaoId, caminho, corpo) {
  cxOcupado(botaoId, true);
  try {
    await api(caminho, { method: 'POST', body: JSON.stringify(corpo) });
    return true;
  } catch (e) {
    cxOcupado(botaoId, false);
    alert(e.message);
    return false;
  }
}

async function abrirCaixaV28() {
  var corpo = { unidade_id: unidadeId, caixa_terminal_id: Number(_cxTerminalId), valor_abertura: cxValor('cxAbertura') };
  if (corpo.valor_abertura === null) return;
  if (await cxEnviar('cxAbrirBtn', '/caixa/abrir', corpo)) await carregarCaixaV28();
}

function movCaixaV28(tipo) {
  if (!cxAberto()) return;
  var sangria = tipo === 'SANGRIA';
  openModal(sangria ? 'Registrar sangria' : 'Registrar suprimento',
    '<div class="formgrid">' +
    '<div class="field span2"><label for="cxMovDescricao">Descrição</label><input id="cxMovDescricao"></div>' +
    '<div class="field span2"><label for="cxMovValor">Valor</label>' +
    mvCampoNumero('cxMovValor', null, 'moeda') + '</div></div>',
    '<button type="button" class="btn" onclick="closeModal()">Cancelar</button>' +
    '<button type="button" class="btn primary" id="cxMovBtn" onclick="salvarMovCaixaV28(\'' +
    (sangria ? 'SANGRIA' : 'SUPRIMENTO') + '\')">Confirmar</button>');
  $id('cxMovDescricao').focus();
}

async function salvarMovCaixaV28(tipo) {
  if (!cxAberto()) return;
  var corpo = {
    caixa_id: _cxResumo.caixa.id, tipo: tipo,
    descricao: ($id('cxMovDescricao') ? $id('cxMovDescricao').value : '').trim(),
    valor: cxValor('cxMovValor')
  };
  if (corpo.valor === null) return;
  if (!(await cxEnviar('cxMovBtn', '/caixa/movimento', corpo))) return;
  closeModal();
  await carregarCaixaV28();
}

async function fecharCaixaV28() {
  if (!cxAberto()) return;
  var contado = cxValor('cxContado');
  if (contado === null) return;
  if (!confirm('Confirmar fechamento deste caixa?')) return;
  var corpo = { caixa_id: _cxResumo.caixa.id, valor_fechamento: contado };
  if (await cxEnviar('cxFecharBtn', '/caixa/fechar', corpo)) await carregarCaixaV28();
}
