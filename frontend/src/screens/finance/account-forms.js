// The account form (new and edit), the split into instalments, and the two
// settlement forms (partial and total). The page checks only what the user
// must fill in; the service checks amounts and balances and its message is
// shown, with the form left open so nothing typed is lost.

// One labelled field of a form grid; `largura` is '', 'span2' or 'span4'.
function finCampo(rotulo, id, controle, largura) {
  return '<div class="field' + (largura ? ' ' + largura : '') + '"><label for="' + id + '">' + esc(rotulo) + '</label>' +
    controle + '</div>';
}

function finTexto(id, valor, extra) {
  return '<input id="' + id + '" type="text" value="' + esc(valor) + '"' + (extra || '') + '>';
}

function finData(id, valor) {
  return '<input id="' + id + '" type="date" value="' + esc(String(valor || '').slice(0, 10)) + '">';
}

// A number field of a kind of MV_NUMERO_CASAS; a missing or unreadable value shows as 0.
function finNumeroCampo(id, valor, tipo) {
  var n = Number(valor);
  return mvCampoNumero(id, isFinite(n) ? n : 0, tipo);
}

// A field's value as a number: empty counts as `vazio` (0 when not given).
// A text that is no number gives null and is marked at its field; the forms
// then send nothing (finRecusado).
function finLeNumero(id, vazio) {
  return mvLeNumero(id, { vazio: vazio === undefined ? 0 : vazio });
}

// Whether the open form holds a number refused by its last reading.
function finRecusado() {
  return !!mvCampoRecusado('mv-modal-v28');
}

function finLeTexto(id) {
  var campo = $id(id);
  return campo ? String(campo.value).trim() : '';
}

function finLeData(id) {
  var campo = $id(id);
  return campo ? campo.value : '';
}

function finRodape(salvarId, salvarRotulo, acao) {
  return '<button type="button" class="btn" onclick="closeModal()">Cancelar</button>' +
    '<button type="button" class="btn primary" id="' + salvarId + '" onclick="' + acao + '">' + esc(salvarRotulo) + '</button>';
}

// The contacts of the form's counterparty list, by the kind in use.
function finContatosDoTipo() {
  var lista = _finV28Tipo === 'RECEITA' ? window._finClientes : window._finFornecedores;
  return Array.isArray(lista) ? lista : [];
}

// The account form's fields, filled from the record (empty for a new one).
function contaFormHtmlV28(c) {
  c = c || {};
  var receita = _finV28Tipo === 'RECEITA';
  var rotulo = receita ? 'Cliente' : 'Fornecedor';
  var contato = receita ? c.cliente_id : c.fornecedor_id;
  // The account's own contact stays offered even when deactivated since.
  var contatos = ativosOferecidos(finContatosDoTipo(), contato, receita ? c.cliente_nome : c.fornecedor_nome);
  var valor = c.valor === null || c.valor === undefined || c.valor === '' ? 0 : c.valor;
  return '<div class="formgrid">' +
    finCampo(rotulo, 'cfContato', '<select id="cfContato">' + opt(contatos, contato,
      'Selecione ' + rotulo.toLowerCase()) + '</select>', 'span2') +
    finCampo('Descrição', 'cfDescricao', finTexto('cfDescricao', c.descricao,
      ' placeholder="Ex.: compra de mercadoria, aluguel, venda a prazo"'), 'span2') +
    finCampo('Categoria', 'cfCategoria', finTexto('cfCategoria', c.categoria)) +
    finCampo('Valor (R$)', 'cfValor', finNumeroCampo('cfValor', valor, 'moeda')) +
    finCampo('Emissão', 'cfEmissao', finData('cfEmissao', c.emissao)) +
    finCampo('Competência', 'cfCompetencia', finData('cfCompetencia', c.competencia)) +
    finCampo('Vencimento', 'cfVencimento', finData('cfVencimento', c.vencimento)) +
    finCampo('Nº documento', 'cfDocumento', finTexto('cfDocumento', c.numero_documento)) +
    finCampo('Forma de pagamento', 'cfForma', finTexto('cfForma', c.forma_pagamento, ' placeholder="Pix, boleto, dinheiro..."')) +
    finCampo('Tipo de cobrança', 'cfCobranca', finTexto('cfCobranca', c.tipo_cobranca)) +
    finCampo('Juros ao dia (%)', 'cfJuros', finNumeroCampo('cfJuros', c.taxa_juros_dia || 0, 'decimal')) +
    finCampo('Multa (%)', 'cfMulta', finNumeroCampo('cfMulta', c.multa_percentual || 0, 'decimal')) +
    finCampo('Observação', 'cfObs', '<textarea id="cfObs" rows="3">' + esc(c.observacao) + '</textarea>', 'span4') +
    '</div>';
}

// Loads clients and suppliers for the counterparty list and keeps them in
// the page; a failure is shown and gives false.
async function finCarregaContatos() {
  try {
    var lidos = await Promise.all([api('/clientes'), api('/fornecedores')]);
    window._finClientes = Array.isArray(lidos[0]) ? lidos[0] : [];
    window._finFornecedores = Array.isArray(lidos[1]) ? lidos[1] : [];
    return true;
  } catch (e) {
    alert(e.message);
    return false;
  }
}

async function contaFormV28(id) {
  if (!(await finCarregaContatos())) return;
  var editar = id !== null && id !== undefined;
  var registro = editar ? (_finV28Rows || []).find(function (r) { return String(r.id) === String(id); }) : null;
  openModal(editar ? 'Editar Conta' : 'Nova Conta', contaFormHtmlV28(registro || {}),
    finRodape('cfSalvar', 'Salvar', 'salvarContaV28(' + (editar ? JSON.stringify(Number(id)) : 'null') + ')'));
}

// The fields the account form and the split share, as the service takes them.
function finCorpoConta() {
  var contato = $id('cfContato') && $id('cfContato').value ? Number($id('cfContato').value) : null;
  var receita = _finV28Tipo === 'RECEITA';
  return {
    unidade_id: unidadeId,
    tipo: _finV28Tipo,
    cliente_id: receita ? contato : null,
    fornecedor_id: receita ? null : contato,
    descricao: finLeTexto('cfDescricao'),
    categoria: finLeTexto('cfCategoria'),
    valor: finLeNumero('cfValor'),
    emissao: finLeData('cfEmissao'),
    competencia: finLeData('cfCompetencia'),
    vencimento: finLeData('cfVencimento'),
    numero_documento: finLeTexto('cfDocumento'),
    forma_pagamento: finLeTexto('cfForma'),
    tipo_cobranca: finLeTexto('cfCobranca'),
    taxa_juros_dia: finLeNumero('cfJuros'),
    multa_percentual: finLeNumero('cfMulta'),
    observacao: finLeTexto('cfObs')
  };
}

async function salvarContaV28(id) {
  var corpo = finCorpoConta();
  if (finRecusado()) return;
  if (!corpo.descricao || !(corpo.valor > 0)) {
    alert('Informe descrição e valor.');
    return;
  }
  var editar = id !== null && id !== undefined;
  var feito = await mvEnviaUmaVez('cfSalvar', function () {
    return api(editar ? '/financeiro-v28/contas/' + encodeURIComponent(id) : '/financeiro-v28/contas',
      { method: editar ? 'PUT' : 'POST', body: JSON.stringify(corpo) });
  });
  if (!feito) return;
  closeModal();
  return finRecarregaLista(_finV28Tipo);
}

// The split form: the account form (its counterparty list as the page last
// loaded it) and the instalments' count and interval. Every field typed is
// sent, so the counterparty, dates, payment form and fine reach each
// instalment too.
async function contaParceladaFormV28() {
  // The lists are not reloaded here; only a page that never loaded them
  // (no account form opened yet) loads them once, or the counterparty list
  // would be empty.
  if (!Array.isArray(window._finClientes) || !Array.isArray(window._finFornecedores)) {
    if (!(await finCarregaContatos())) return;
  }
  openModal('Nova conta parcelada', contaFormHtmlV28({}) +
    '<div class="formgrid mv-fin-parcelas">' +
    finCampo('Nº de parcelas', 'cpParcelas', finNumeroCampo('cpParcelas', 2, 'inteiro')) +
    finCampo('Periodicidade (dias)', 'cpPeriodicidade', finNumeroCampo('cpPeriodicidade', 30, 'inteiro')) +
    '</div>',
    finRodape('cpSalvar', 'Salvar parcelas', 'salvarParceladaV28()'));
}

// The service splits the amount and dates the instalments; the page checks
// nothing here and shows the service's refusal, if any.
async function salvarParceladaV28() {
  var corpo = finCorpoConta();
  corpo.parcelas = finLeNumero('cpParcelas', 1);
  corpo.periodicidade_dias = finLeNumero('cpPeriodicidade', 30);
  if (finRecusado()) return;
  var resposta = null;
  var feito = await mvEnviaUmaVez('cpSalvar', async function () {
    resposta = await api('/financeiro-v28/parcelado', { method: 'POST', body: JSON.stringify(corpo) });
  });
  if (!feito) return;
  closeModal();
  alert((resposta && resposta.quantidade !== undefined ? resposta.quantidade : 0) + ' parcela(s) criada(s) com sucesso.');
  return finRecarregaLista(_finV28Tipo);
}

// Who the account is with, as the settlement forms name it.
function finContraparteNome(c) {
  return c.contraparte || c.fornecedor_nome || c.cliente_nome || 'Sem vínculo';
}

function finAvisoConta(c) {
  return '<div class="notice mv-fin-aviso"><b>' + esc(finContraparteNome(c)) + '</b><br>' + esc(c.descricao) + '</div>';
}

// Reais to cents and back, so "Já baixado" has no binary fraction in it.
function finCentavos(valor) {
  var n = Number(valor);
  return isFinite(n) ? Math.round(n * 100) : 0;
}

function finDuasCasas(valor) {
  return (finCentavos(valor) / 100).toFixed(2);
}

function baixaParcialFormV28(id, detalhe) {
  var c = (detalhe && detalhe.conta) || {};
  var saldo = detalhe ? detalhe.saldo : 0;
  var baixado = (finCentavos(c.valor) - finCentavos(saldo)) / 100;
  openModal('Baixa parcial', finAvisoConta(c) +
    '<div class="mv-fin-cards mv-fin-cards3">' +
    finCartao('Valor original', moneyBR(c.valor)) +
    finCartao('Já baixado', moneyBR(baixado)) +
    finCartao('Saldo atual', moneyBR(saldo), 'blue') +
    '</div>' +
    '<div class="formgrid">' +
    finCampo('Valor desta baixa', 'bpPrincipal', finNumeroCampo('bpPrincipal', finDuasCasas(saldo), 'moeda')) +
    finCampo('Juros', 'bpJuros', finNumeroCampo('bpJuros', 0, 'moeda')) +
    finCampo('Desconto', 'bpDesconto', finNumeroCampo('bpDesconto', 0, 'moeda')) +
    finCampo('Data da baixa', 'bpData', '<input id="bpData" type="date" value="' + esc(mvHojeISO()) + '" disabled>') +
    finCampo('Observação da baixa', 'bpObs', finTexto('bpObs', '', ' placeholder="Forma de pagamento, comprovante ou observação"'), 'span2') +
    '</div>',
    finRodape('bpSalvar', 'Registrar baixa parcial', 'salvarBaixaParcialV28(' + JSON.stringify(Number(id)) + ')'));
}

// The service refuses a settlement above the balance, and its message is shown.
async function salvarBaixaParcialV28(id) {
  var corpo = {
    principal: finLeNumero('bpPrincipal'),
    juros: finLeNumero('bpJuros'),
    desconto: finLeNumero('bpDesconto'),
    observacao: finLeTexto('bpObs')
  };
  if (finRecusado()) return;
  var resposta = null;
  var feito = await mvEnviaUmaVez('bpSalvar', async function () {
    resposta = await api('/financeiro-v28/contas/' + encodeURIComponent(id) + '/baixa-parcial',
      { method: 'POST', body: JSON.stringify(corpo) });
  });
  if (!feito) return;
  closeModal();
  resposta = resposta || {};
  alert('Baixa registrada: ' + moneyBR(resposta.valor_pago) + ' | Saldo principal: ' + moneyBR(resposta.saldo));
  return finRecarregaLista(_finV28Tipo);
}

function quitarContaFormV28(id, detalhe) {
  detalhe = detalhe || {};
  var c = detalhe.conta || {};
  var dias = Number(detalhe.dias_atraso);
  openModal('Baixa total', finAvisoConta(c) +
    '<div class="mv-fin-cards mv-fin-cards4">' +
    finCartao('Valor original', moneyBR(c.valor)) +
    finCartao('Saldo', moneyBR(detalhe.saldo), 'blue') +
    finCartao('Dias em atraso', String(isFinite(dias) ? dias : 0)) +
    finCartao('Juros calculado', moneyBR(detalhe.juros_calculado), 'mv-fin-orange') +
    '</div>' +
    '<div class="formgrid">' +
    finCampo('Juros', 'bqJuros', finNumeroCampo('bqJuros', finDuasCasas(detalhe.juros_calculado), 'moeda')) +
    finCampo('Desconto', 'bqDesconto', finNumeroCampo('bqDesconto', 0, 'moeda')) +
    finCampo('Observação da baixa', 'bqObs', finTexto('bqObs', '', ' placeholder="Forma de pagamento, comprovante ou observação"'), 'span2') +
    '</div>',
    finRodape('bqSalvar', 'Confirmar baixa total', 'salvarQuitacaoV28(' + JSON.stringify(Number(id)) + ')'));
}

// The amount is not typed: valor_pago goes as 1 and the service settles the
// whole balance, answering what was paid.
async function salvarQuitacaoV28(id) {
  var corpo = {
    valor_pago: 1,
    juros: finLeNumero('bqJuros'),
    desconto: finLeNumero('bqDesconto'),
    observacao: finLeTexto('bqObs')
  };
  if (finRecusado()) return;
  var resposta = null;
  var feito = await mvEnviaUmaVez('bqSalvar', async function () {
    resposta = await api('/financeiro-v28/contas/' + encodeURIComponent(id) + '/quitar',
      { method: 'POST', body: JSON.stringify(corpo) });
  });
  if (!feito) return;
  closeModal();
  // The receipt of the settlement just made, not of an earlier one.
  if (confirm('Conta quitada. Valor pago: ' + moneyBR(resposta && resposta.valor_pago) + '\n\nDeseja imprimir o recibo agora?')) {
    return imprimirReciboFinanceiroV28(id, resposta && resposta.id);
  }
  return finRecarregaLista(_finV28Tipo);
}
