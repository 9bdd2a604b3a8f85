// The company's fiscal settings: the emitter's form, the certificate card and
// the homologation test box, in one section. The settings centre gives the
// section its body (the element #cfgV28Secao); until it exists, or when it is
// not on screen, the section has the content area to itself, with its heading
// as the page's title bar. Everything is company-wide: no unit is sent.

// The form's fields in the order shown. `tipo`: 'texto', 'numero' (an integer
// field of src/core/numbers.js), 'simnao', 'ambiente', or 'lista' with its
// options [value, label]; `padrao` is shown when the configuration lacks the key.
var FISCAL_CAMPOS = [
  { rotulo: 'Habilitar módulo fiscal', chave: 'habilitado', tipo: 'simnao', padrao: false },
  { rotulo: 'Ambiente', chave: 'ambiente', tipo: 'ambiente', padrao: 'HOMOLOGACAO' },
  { rotulo: 'Modelo', chave: 'modelo', tipo: 'lista', padrao: 55, opcoes: [[55, '55 - NF-e'], [65, '65 - NFC-e']] },
  { rotulo: 'Série', chave: 'serie', tipo: 'numero', padrao: 1 },
  { rotulo: 'Próximo número', chave: 'proximo_numero', tipo: 'numero', padrao: 1 },
  { rotulo: 'Inscrição Estadual', chave: 'inscricao_estadual', tipo: 'texto', padrao: '' },
  { rotulo: 'CRT', chave: 'crt', tipo: 'lista', padrao: 1, opcoes: [[1, '1 - Simples Nacional'],
    [2, '2 - Simples Nacional excesso sublimite'], [3, '3 - Regime Normal'], [4, '4 - MEI']] },
  { rotulo: 'UF', chave: 'uf', tipo: 'texto', padrao: 'PA', maximo: 2 },
  { rotulo: 'Código IBGE do município', chave: 'codigo_municipio', tipo: 'texto', padrao: '' },
  { rotulo: 'Município', chave: 'municipio', tipo: 'texto', padrao: '' },
  { rotulo: 'Logradouro do emitente', chave: 'logradouro', tipo: 'texto', padrao: '' },
  { rotulo: 'Número', chave: 'numero', tipo: 'texto', padrao: '' },
  { rotulo: 'Complemento', chave: 'complemento', tipo: 'texto', padrao: '' },
  { rotulo: 'Bairro', chave: 'bairro', tipo: 'texto', padrao: '' },
  { rotulo: 'CEP', chave: 'cep', tipo: 'texto', padrao: '', maximo: 9 },
  { rotulo: 'CFOP dentro do estado', chave: 'cfop_interno', tipo: 'texto', padrao: '5102' },
  { rotulo: 'CFOP interestadual', chave: 'cfop_interestadual', tipo: 'texto', padrao: '6102' },
  { rotulo: 'Natureza da operação', chave: 'natureza_operacao', tipo: 'texto', padrao: 'VENDA DE MERCADORIA', largo: true }
];

// The element the section is drawn into: the settings centre's section body
// when the centre is on screen, else the section's own host in the content
// area, made when it is not there yet.
function fiscalSecaoHost() {
  var corpo = $id('cfgV28Secao') || $id('fiscalSecao');
  if (corpo) return corpo;
  conteudo.innerHTML = head('Fiscal / NF-e') + '<div id="fiscalSecao" class="mv-fiscal-secao"></div>';
  return $id('fiscalSecao');
}

// The heading: the title bar when the section has the content area to itself.
function fiscalCabecalho(corpo) {
  return corpo.id === 'fiscalSecao' ? '' : '<h2 class="mv-fiscal-titulo">Fiscal / NF-e</h2>';
}

async function fiscalConfigTela() {
  var corpo = fiscalSecaoHost();
  var avulsa = corpo.id === 'fiscalSecao';
  if (avulsa) corpo.innerHTML = '<p class="mv-fiscal-nota">Carregando configuração fiscal...</p>';
  var config;
  try {
    config = (await api('/fiscal/config')) || {};
  } catch (e) {
    if (corpo.isConnected) corpo.innerHTML = fiscalCabecalho(corpo) + notice(e.message);
    return;
  }
  // The user went elsewhere while the configuration was read.
  if (!corpo.isConnected) return;
  corpo.innerHTML = fiscalCabecalho(corpo) +
    '<p class="mv-fiscal-nota">Configure a continuidade da numeração fiscal da empresa. A emissão só será liberada ' +
    'após certificado e validação em homologação.</p>' +
    '<div class="mv-panel mv-fiscal-card"><h3>Emissão de NF-e</h3>' +
    '<div class="formgrid">' + FISCAL_CAMPOS.map(function (campo) { return fiscalCampoHtml(campo, config); }).join('') +
    '</div>' +
    fiscalCertificadoHtml(config) +
    '<div id="fiscalHomologacao" class="mv-fiscal-homologacao"></div>' +
    '<div class="actionbar">' +
    '<button type="button" class="btn primary" id="fiscalSalvar" onclick="salvarFiscalConfig()">Salvar configuração fiscal</button>' +
    '<button type="button" class="btn" onclick="abrir(\'nfeout\', \'Notas Fiscais de Saída\')">Ver notas fiscais</button>' +
    '</div></div>';
  await carregarCandidatoFiscal();
}

// Draws the section again where it is, if it is still on screen (the user
// may have gone elsewhere while a request ran).
function fiscalRedesenha() {
  if (document.querySelector('.mv-fiscal-card')) return fiscalConfigTela();
}

function fiscalValor(config, campo) {
  var v = config[campo.chave];
  return v === null || v === undefined ? campo.padrao : v;
}

function fiscalCampoHtml(campo, config) {
  var id = 'fiscal_' + campo.chave;
  var valor = fiscalValor(config, campo);
  var controle;
  if (campo.tipo === 'numero') {
    controle = mvCampoNumero(id, valor, 'inteiro');
  } else if (campo.tipo === 'simnao') {
    var sim = valor === true;
    controle = '<select id="' + id + '"><option value="false"' + (sim ? '' : ' selected') + '>Não</option>' +
      '<option value="true"' + (sim ? ' selected' : '') + '>Sim</option></select>';
  } else if (campo.tipo === 'ambiente') {
    var producao = String(valor).toUpperCase() === 'PRODUCAO';
    // Production is offered once the service allows it; before, it shows why
    // it cannot be chosen.
    var liberada = config.producao_disponivel === true;
    controle = '<select id="' + id + '"><option value="HOMOLOGACAO"' + (producao ? '' : ' selected') +
      '>Homologação (testes)</option><option value="PRODUCAO"' + (producao ? ' selected' : '') +
      (liberada ? '' : ' disabled') + '>' + 'Produção ' +
      (liberada ? '(liberada após homologação)' : '(bloqueada até homologação)') + '</option></select>';
  } else if (campo.tipo === 'lista') {
    controle = '<select id="' + id + '">' + campo.opcoes.map(function (o) {
      return '<option value="' + esc(o[0]) + '"' + (String(o[0]) === String(valor) ? ' selected' : '') + '>' +
        esc(o[1]) + '</option>';
    }).join('') + '</select>';
  } else {
    controle = '<input id="' + id + '" type="text" autocomplete="off" value="' + esc(valor) + '"' +
      (campo.maximo ? ' maxlength="' + campo.maximo + '"' : '') + '>';
  }
  return '<div class="field' + (campo.largo ? ' span4' : '') + '"><label for="' + id + '">' + esc(campo.rotulo) +
    '</label>' + controle + '</div>';
}

// The form as the service takes it; null when a number field holds a text
// that is no number (the field says so).
function fiscalConfigDoForm() {
  var corpo = {};
  var recusado = false;
  FISCAL_CAMPOS.forEach(function (campo) {
    var el = $id('fiscal_' + campo.chave);
    if (!el) return;
    if (campo.tipo === 'numero') {
      var n = mvLeNumero(el, { vazio: null });
      if (n === null && el.value.trim() !== '') recusado = true;
      corpo[campo.chave] = n;
    } else if (campo.tipo === 'simnao') {
      corpo[campo.chave] = el.value === 'true';
    } else if (campo.tipo === 'lista') {
      corpo[campo.chave] = Number(el.value);
    } else {
      corpo[campo.chave] = el.value;
    }
  });
  return recusado ? null : corpo;
}

async function salvarFiscalConfig() {
  var corpo = fiscalConfigDoForm();
  if (!corpo) return;
  var salvo = await mvEnviaUmaVez('fiscalSalvar', function () {
    return api('/fiscal/config', { method: 'PUT', body: JSON.stringify(corpo) });
  });
  if (!salvo) return;
  alert('Configuração fiscal salva.');
  await fiscalRedesenha();
}
