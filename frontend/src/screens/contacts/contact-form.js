// The contact form, the same four tabs for clients and suppliers, new or
// editing a listed record. The page trims and shapes the values as the
// service expects them (UF in capitals, the IBGE code in digits); the
// service judges the rest, the document's check digits included.

var CT_ABAS = [['dados', 'Dados'], ['end', 'Endereço'], ['fin', 'Financeiro'], ['obs', 'Observações']];
var CT_CONDICOES = ['', 'À VISTA', '7 DIAS', '15 DIAS', '30 DIAS', '30/60', 'PERSONALIZADO'];
// The text fields of the form, by key: the body carries each trimmed.
var CT_TEXTOS_FORM = ['nome', 'documento', 'rg_ie', 'telefone', 'telefone2', 'celular', 'email', 'cep',
  'logradouro', 'numero', 'complemento', 'bairro', 'cidade', 'categoria_financeira', 'observacao'];

function ctCampo(rotulo, chave, controle, largo) {
  return '<div class="field' + (largo ? ' span2' : '') + '"><label for="ct_' + chave + '">' + esc(rotulo) + '</label>' +
    controle + '</div>';
}

function ctTexto(chave, valor, extra) {
  return '<input id="ct_' + chave + '" type="text" value="' + esc(valor) + '"' + (extra || '') + '>';
}

// <option>s whose value equals the label; a value not among them leaves the
// first chosen.
function ctOpcoes(valores, atual, rotulos) {
  return valores.map(function (v, i) {
    return '<option value="' + esc(v) + '"' + (String(v) === String(atual) ? ' selected' : '') + '>' +
      esc(rotulos ? rotulos[i] : v) + '</option>';
  }).join('');
}

async function contatoFormV28(tipo, id) {
  var novo = id === null || id === undefined;
  var registro = novo ? null : ctRegistros(tipo).find(function (c) { return String(c.id) === String(id); });
  if (!novo && !registro) return;
  var vendedores;
  try {
    vendedores = await api('/vendedores?unidade_id=' + encodeURIComponent(unidadeId));
  } catch (e) {
    // A user who may edit suppliers need not read sellers: refused the list,
    // the form still opens, offering only the record's own seller.
    if (e.status !== 403) {
      alert(e.message);
      return;
    }
    vendedores = [];
  }
  var r = registro || {};
  // Only active sellers are offered, and the contact's own seller even when no
  // longer active, so that saving the contact does not unlink them unasked.
  vendedores = vendedoresOferecidos(vendedores, r.vendedor_id, r.vendedor);
  var um = CT_TEXTOS[tipo].um;

  var abas = '<div class="mv-tabs" role="tablist">' + CT_ABAS.map(function (a, i) {
    return '<button type="button" class="mv-tab' + (i === 0 ? ' active' : '') + '" id="ctAba_' + a[0] + '" ' +
      'onclick="contatoTabV28(\'' + a[0] + '\')">' + a[1] + '</button>';
  }).join('') + '</div>';
  var vendedorOk = vendedores.some(function (v) { return String(v.id) === String(r.vendedor_id); });

  var dados = '<div class="formgrid">' +
    ctCampo('Nome / Razão social', 'nome', ctTexto('nome', r.nome), true) +
    ctCampo('Tipo de pessoa', 'tipo_pessoa', '<select id="ct_tipo_pessoa">' +
      ctOpcoes(['FISICA', 'JURIDICA'], r.tipo_pessoa || 'FISICA') + '</select>') +
    ctCampo('CPF / CNPJ', 'documento', ctTexto('documento', r.documento)) +
    ctCampo('RG / Inscrição Estadual', 'rg_ie', ctTexto('rg_ie', r.rg_ie)) +
    ctCampo('Telefone principal', 'telefone', ctTexto('telefone', r.telefone)) +
    ctCampo('Telefone 2', 'telefone2', ctTexto('telefone2', r.telefone2)) +
    ctCampo('Celular / WhatsApp', 'celular', ctTexto('celular', r.celular)) +
    ctCampo('E-mail', 'email', ctTexto('email', r.email), true) +
    '</div>';
  var endereco = '<div class="formgrid">' +
    ctCampo('CEP', 'cep', ctTexto('cep', r.cep)) +
    ctCampo('Logradouro', 'logradouro', ctTexto('logradouro', r.logradouro), true) +
    ctCampo('Número', 'numero', ctTexto('numero', r.numero)) +
    ctCampo('Complemento', 'complemento', ctTexto('complemento', r.complemento)) +
    ctCampo('Bairro', 'bairro', ctTexto('bairro', r.bairro)) +
    ctCampo('Cidade', 'cidade', ctTexto('cidade', r.cidade)) +
    ctCampo('UF', 'uf', ctTexto('uf', r.uf, ' maxlength="2"')) +
    ctCampo('Código IBGE do município', 'codigo_municipio',
      ctTexto('codigo_municipio', r.codigo_municipio, ' maxlength="7" inputmode="numeric"')) +
    '</div>';
  var limite = Number(r.limite_credito);
  var financeiro = '<div class="formgrid">' +
    ctCampo('Limite de crédito', 'limite_credito', mvCampoNumero('ct_limite_credito', isFinite(limite) ? limite : 0, 'moeda')) +
    '<div class="field"><label class="mv-ct-marca"><input id="ct_credito_ilimitado" type="checkbox"' +
      (r.credito_ilimitado === true ? ' checked' : '') + '> Crédito ilimitado</label></div>' +
    ctCampo('Condição de pagamento padrão', 'condicao_pagamento', '<select id="ct_condicao_pagamento">' +
      ctOpcoes(CT_CONDICOES, r.condicao_pagamento || '') + '</select>') +
    ctCampo('Categoria financeira', 'categoria_financeira', ctTexto('categoria_financeira', r.categoria_financeira)) +
    ctCampo('Vendedor vinculado', 'vendedor_id', '<select id="ct_vendedor_id">' +
      opt(vendedores, vendedorOk ? r.vendedor_id : null, 'Nenhum') + '</select>', true) +
    '<div class="field"><label class="mv-ct-marca"><input id="ct_ativo" type="checkbox"' +
      (r.ativo === false ? '' : ' checked') + '> Ativo</label></div>' +
    '</div>';
  var observacoes = '<textarea id="ct_observacao" class="mv-ct-obs" rows="12">' + esc(r.observacao) + '</textarea>';

  mvModal('<h2>' + (novo ? 'Novo ' : 'Editar ') + um + '</h2>' + abas +
    '<div class="mv-ct-aba" id="ctPainel_dados">' + dados + '</div>' +
    '<div class="mv-ct-aba hidden" id="ctPainel_end">' + endereco + '</div>' +
    '<div class="mv-ct-aba hidden" id="ctPainel_fin">' + financeiro + '</div>' +
    '<div class="mv-ct-aba hidden" id="ctPainel_obs">' + observacoes + '</div>' +
    '<div class="modalfoot"><button type="button" class="btn" onclick="closeModal()">Cancelar</button>' +
    '<button type="button" class="btn primary" id="ctSalvar" onclick="salvarContatoV28(\'' + tipo + '\', ' +
    (novo ? 'null' : JSON.stringify(registro.id)) + ')">Salvar</button></div>')
    .querySelector('.mv-v28-modal').classList.add('mv-ct-modal');
}

function contatoTabV28(aba) {
  CT_ABAS.forEach(function (a) {
    var painel = $id('ctPainel_' + a[0]);
    var botao = $id('ctAba_' + a[0]);
    if (painel) painel.classList.toggle('hidden', a[0] !== aba);
    if (botao) botao.classList.toggle('active', a[0] === aba);
  });
}

function ctValor(chave) {
  var campo = $id('ct_' + chave);
  return campo ? campo.value : '';
}

function ctMarcado(chave) {
  var campo = $id('ct_' + chave);
  return !!(campo && campo.checked);
}

// The body: every key of the form, texts trimmed, selects as chosen.
function ctCorpo() {
  var corpo = {};
  CT_TEXTOS_FORM.forEach(function (chave) { corpo[chave] = ctValor(chave).trim(); });
  corpo.tipo_pessoa = ctValor('tipo_pessoa');
  corpo.condicao_pagamento = ctValor('condicao_pagamento');
  corpo.uf = ctValor('uf').trim().toUpperCase();
  corpo.codigo_municipio = ctValor('codigo_municipio').replace(/\D/g, '').slice(0, 7);
  // Empty is 0; a text that is no number is marked at its field.
  corpo.limite_credito = mvLeNumero('ct_limite_credito');
  corpo.credito_ilimitado = ctMarcado('credito_ilimitado');
  corpo.ativo = ctMarcado('ativo');
  var vendedor = ctValor('vendedor_id');
  corpo.vendedor_id = vendedor === '' ? null : Number(vendedor);
  return corpo;
}

async function salvarContatoV28(tipo, id) {
  var corpo = ctCorpo();
  if (mvCampoRecusado('mv-modal-v28', { prefixo: 'ctPainel_', mostra: contatoTabV28 })) return;
  if (!corpo.nome) {
    alert('Informe o nome.');
    return;
  }
  var editando = id !== null && id !== undefined;
  var salvo = await mvEnviaUmaVez('ctSalvar', function () {
    return api(editando ? '/' + tipo + '-v28/' + encodeURIComponent(id) : '/' + tipo + '-v28',
      { method: editando ? 'PUT' : 'POST', body: JSON.stringify(corpo) });
  });
  if (!salvo) return;
  closeModal();
  await ctTelaLista(tipo);
}
