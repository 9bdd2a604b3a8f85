// The seller form: a modal of four tabs (data, address, commercial terms,
// notes), new or editing a listed seller. The client checks only the name;
// the service judges the percentages, amounts and document.

var VEND_ABAS_V28 = [['dados', 'Dados'], ['end', 'Endereço'], ['com', 'Comercial'], ['obs', 'Observações']];
// The text keys of the record, sent trimmed.
var VEND_TEXTOS_V28 = ['codigo_interno', 'nome', 'documento', 'rg_ie', 'telefone', 'celular', 'email', 'cep',
  'logradouro', 'numero', 'complemento', 'bairro', 'cidade', 'lista_preco', 'observacao'];
// The amounts and percentages, sent as numbers (empty as 0).
var VEND_NUMEROS_V28 = ['comissao_pct', 'comissao_max_pct', 'desconto_max_pct', 'limite_venda_prazo', 'meta_mensal'];

function vendCampoV28(rotulo, chave, controle, largo) {
  return '<div class="field' + (largo ? ' span2' : '') + '"><label for="vf_' + chave + '">' + esc(rotulo) + '</label>' +
    controle + '</div>';
}

function vendTextoV28(chave, valor, extra) {
  return '<input id="vf_' + chave + '" type="text" value="' + esc(valor) + '"' + (extra || '') + '>';
}

// A seller's commissions, discount and limits are set by whoever manages
// sellers (the service refuses anyone else); for the others they show
// locked, and are sent as the record has them.
function vendGerenciaV28() {
  return isAdmin() || perms.vendedores_gerenciar === true;
}

// A percentage ('decimal') or an amount ('moeda'); missing or unreadable shows as 0.
function vendNumeroV28(chave, valor, tipo, travado) {
  var n = Number(valor);
  return mvCampoNumero('vf_' + chave, isFinite(n) ? n : 0, tipo, travado ? ' disabled' : '');
}

function vendMarcaV28(chave, rotulo, marcado, travado) {
  return '<div class="field"><label class="mv-vend-marca"><input id="vf_' + chave + '" type="checkbox"' +
    (marcado ? ' checked' : '') + (travado ? ' disabled' : '') + '> ' + esc(rotulo) + '</label></div>';
}

function vendedorFormV28(id) {
  var novo = id === null || id === undefined;
  var r = novo ? {} : _v28Vendedores.find(function (v) { return String(v.id) === String(id); }) || {};
  var tipo = r.tipo_pessoa === 'JURIDICA' ? 'JURIDICA' : 'FISICA';
  var abas = '<div class="mv-tabs" role="tablist">' + VEND_ABAS_V28.map(function (a, i) {
    return '<button type="button" class="mv-tab' + (i === 0 ? ' active' : '') + '" id="vfAba_' + a[0] + '" ' +
      'onclick="vendTabV28(\'' + a[0] + '\')">' + esc(a[1]) + '</button>';
  }).join('') + '</div>';
  var dados = '<div class="formgrid">' +
    vendCampoV28('Código interno', 'codigo_interno', vendTextoV28('codigo_interno', r.codigo_interno)) +
    vendCampoV28('Nome', 'nome', vendTextoV28('nome', r.nome), true) +
    vendCampoV28('Tipo de pessoa', 'tipo_pessoa', '<select id="vf_tipo_pessoa">' +
      ['FISICA', 'JURIDICA'].map(function (t) {
        return '<option value="' + t + '"' + (t === tipo ? ' selected' : '') + '>' + t + '</option>';
      }).join('') + '</select>') +
    vendCampoV28('CPF / CNPJ', 'documento', vendTextoV28('documento', r.documento)) +
    vendCampoV28('RG / IE', 'rg_ie', vendTextoV28('rg_ie', r.rg_ie)) +
    vendCampoV28('Telefone', 'telefone', vendTextoV28('telefone', r.telefone)) +
    vendCampoV28('Celular / WhatsApp', 'celular', vendTextoV28('celular', r.celular)) +
    vendCampoV28('E-mail', 'email', vendTextoV28('email', r.email), true) +
    '</div>';
  var endereco = '<div class="formgrid">' +
    vendCampoV28('CEP', 'cep', vendTextoV28('cep', r.cep)) +
    vendCampoV28('Logradouro', 'logradouro', vendTextoV28('logradouro', r.logradouro), true) +
    vendCampoV28('Número', 'numero', vendTextoV28('numero', r.numero)) +
    vendCampoV28('Complemento', 'complemento', vendTextoV28('complemento', r.complemento)) +
    vendCampoV28('Bairro', 'bairro', vendTextoV28('bairro', r.bairro)) +
    vendCampoV28('Cidade', 'cidade', vendTextoV28('cidade', r.cidade)) +
    vendCampoV28('UF', 'uf', vendTextoV28('uf', r.uf, ' maxlength="2"')) +
    '</div>';
  var travado = !vendGerenciaV28();
  var comercial = '<div class="formgrid">' +
    vendCampoV28('Comissão padrão (%)', 'comissao_pct', vendNumeroV28('comissao_pct', r.comissao_pct, 'decimal', travado)) +
    vendCampoV28('Comissão máxima (%)', 'comissao_max_pct',
      vendNumeroV28('comissao_max_pct', r.comissao_max_pct, 'decimal', travado)) +
    vendCampoV28('Desconto máximo permitido (%)', 'desconto_max_pct',
      vendNumeroV28('desconto_max_pct', r.desconto_max_pct, 'decimal', travado)) +
    vendCampoV28('Limite de venda a prazo (R$)', 'limite_venda_prazo',
      vendNumeroV28('limite_venda_prazo', r.limite_venda_prazo, 'moeda', travado)) +
    vendCampoV28('Meta mensal (R$)', 'meta_mensal', vendNumeroV28('meta_mensal', r.meta_mensal, 'moeda', travado)) +
    vendCampoV28('Lista de preço padrão', 'lista_preco', vendTextoV28('lista_preco', r.lista_preco)) +
    vendCampoV28('Loja / Unidade', 'unidade_id', '<select id="vf_unidade_id">' +
      opt(unidades, r.unidade_id, 'Todas') + '</select>', true) +
    // A record without the key counts as allowed and active.
    vendMarcaV28('permite_venda_prazo', 'Pode realizar venda a prazo', r.permite_venda_prazo !== false, travado) +
    vendMarcaV28('ativo', 'Vendedor ativo', r.ativo !== false) +
    '</div>';
  var observacoes = '<div class="formgrid">' +
    vendCampoV28('Observações', 'observacao', '<textarea id="vf_observacao" rows="10">' + esc(r.observacao) +
      '</textarea>', true) + '</div>';
  openModal('Cadastro de Vendedor', abas +
    '<div class="mv-vend-aba" id="vfPainel_dados">' + dados + '</div>' +
    '<div class="mv-vend-aba hidden" id="vfPainel_end">' + endereco + '</div>' +
    '<div class="mv-vend-aba hidden" id="vfPainel_com">' + comercial + '</div>' +
    '<div class="mv-vend-aba hidden" id="vfPainel_obs">' + observacoes + '</div>',
    '<button type="button" class="btn" onclick="closeModal()">Cancelar</button>' +
    '<button type="button" class="btn primary" id="vfSalvar" onclick="salvarVendedorV28(' +
    (novo ? 'null' : esc(JSON.stringify(r.id === undefined ? id : r.id))) + ')">Salvar vendedor</button>');
}

function vendTabV28(aba) {
  VEND_ABAS_V28.forEach(function (a) {
    var painel = $id('vfPainel_' + a[0]);
    var botao = $id('vfAba_' + a[0]);
    if (painel) painel.classList.toggle('hidden', a[0] !== aba);
    if (botao) botao.classList.toggle('active', a[0] === aba);
  });
}

function vendValorV28(chave) {
  var campo = $id('vf_' + chave);
  return campo ? String(campo.value) : '';
}

// The record as the service takes it: every key of the form.
function vendCorpoV28() {
  var corpo = {};
  VEND_TEXTOS_V28.forEach(function (chave) { corpo[chave] = vendValorV28(chave).trim(); });
  corpo.uf = vendValorV28('uf').trim().toUpperCase();
  corpo.tipo_pessoa = vendValorV28('tipo_pessoa');
  // Empty is 0; a text that is no number is marked at its field.
  VEND_NUMEROS_V28.forEach(function (chave) { corpo[chave] = mvLeNumero('vf_' + chave); });
  var unidade = vendValorV28('unidade_id');
  corpo.unidade_id = unidade === '' ? null : Number(unidade);
  corpo.permite_venda_prazo = !!($id('vf_permite_venda_prazo') && $id('vf_permite_venda_prazo').checked);
  corpo.ativo = !!($id('vf_ativo') && $id('vf_ativo').checked);
  return corpo;
}

async function salvarVendedorV28(id) {
  var corpo = vendCorpoV28();
  if (mvCampoRecusado('mv-modal-v28', { prefixo: 'vfPainel_', mostra: vendTabV28 })) return;
  if (!corpo.nome) {
    alert('Informe o nome do vendedor.');
    return;
  }
  var editando = id !== null && id !== undefined;
  var salvo = await mvEnviaUmaVez('vfSalvar', function () {
    return api(editando ? '/vendedores/' + encodeURIComponent(id) : '/vendedores',
      { method: editando ? 'PUT' : 'POST', body: JSON.stringify(corpo) });
  });
  if (!salvo) return;
  closeModal();
  await vendedores();
}
