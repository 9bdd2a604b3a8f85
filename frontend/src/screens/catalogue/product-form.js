// The integral product form, for a new product and for an edit: five tabs
// (characteristics, image, stock, supplier, fiscal data) in one modal, sent
// whole. The service judges every value; the page only insists on a name.

var _v28ProductImageData = '';  // the open form's image: a data URL, a stored path, or empty
var _v28ProdFormId = null;      // the product the open form edits; null for a new one
var _v28ProdFormObs = '';       // the open product's note, not on the form, sent back unchanged

var PROD_UNIDADES = ['UN', 'CX', 'PC', 'KG', 'G', 'L', 'ML', 'M', 'PAR', 'KIT'];
var PROD_ORIGENS = [
  ['', 'Selecione'],
  ['0', '0 - Nacional'],
  ['1', '1 - Estrangeira, importação direta'],
  ['2', '2 - Estrangeira, mercado interno'],
  ['3', '3 - Nacional, conteúdo import. >40% e ≤70%'],
  ['4', '4 - Nacional, processos produtivos básicos'],
  ['5', '5 - Nacional, conteúdo import. ≤40%'],
  ['6', '6 - Estrangeira, sem similar nacional'],
  ['7', '7 - Estrangeira mercado interno, sem similar'],
  ['8', '8 - Nacional, conteúdo import. >70%']
];
var PROD_ABAS = [['car', 'Características'], ['img', 'Imagens'], ['est', 'Estoque'], ['forn', 'Fornecedores'],
  ['fisc', 'Dados Fiscais / NF-e']];
var PROD_IMAGEM_MAX = 5 * 1024 * 1024;
var PROD_IMAGEM_TIPOS = ['image/jpeg', 'image/png', 'image/webp'];

function novoProduto() {
  return produtoFormIntegralV28(null);
}

function editarProdutoV28(id) {
  return produtoFormIntegralV28(id);
}

function prodRegistro(id) {
  return (_v28Produtos || []).find(function (p) { return String(p.id) === String(id); }) || null;
}

// The whole record of a listed product: the list carries only what it shows
// (and what the labels and the stock adjustment read), so the form reads the
// product itself when it opens.
function prodRegistroInteiro(id) {
  return api('/produtos-v28/' + encodeURIComponent(id) + '?unidade_id=' + encodeURIComponent(unidadeId));
}

// <option>s from [value, label] pairs; the one equal to `atual` as text is chosen.
function prodOpcoes(pares, atual) {
  var alvo = atual === null || atual === undefined ? '' : String(atual);
  return pares.map(function (p) {
    return '<option value="' + esc(p[0]) + '"' + (String(p[0]) === alvo ? ' selected' : '') + '>' + esc(p[1]) + '</option>';
  }).join('');
}

// One labelled field of the form grid; `largura` is '', 'span2' or 'span4'.
function prodCampo(rotulo, id, controle, largura) {
  return '<div class="field' + (largura ? ' ' + largura : '') + '"><label for="' + id + '">' + esc(rotulo) + '</label>' +
    controle + '</div>';
}

function prodTexto(id, valor, extra) {
  return '<input id="' + id + '" type="text" value="' + esc(valor) + '"' + (extra || '') + '>';
}

// A number field of a kind of MV_NUMERO_CASAS; a missing or unreadable value shows as 0.
function prodNumero(id, valor, tipo, extra) {
  var n = Number(valor);
  return mvCampoNumero(id, isFinite(n) ? n : 0, tipo, extra);
}

async function produtoFormIntegralV28(id) {
  var novo = id === null || id === undefined;
  if (!novo && !prodRegistro(id)) return;
  var p = null, fornecedores;
  try {
    var lidos = await Promise.all([novo ? null : prodRegistroInteiro(id), api('/fornecedores-v28?mostrar_inativos=false')]);
    p = lidos[0];
    fornecedores = lidos[1] || [];
  } catch (e) {
    alert((novo ? '' : 'Não foi possível abrir o cadastro do produto: ') + e.message);
    return;
  }
  var r = p || {};
  // The product's own main supplier stays offered even when deactivated.
  fornecedores = ativosOferecidos(fornecedores, r.fornecedor_principal_id, r.fornecedor_principal);
  _v28ProdFormId = novo ? null : p.id;
  _v28ProdFormObs = novo ? '' : String(r.observacao || '');
  _v28ProductImageData = r.imagem_path || '';

  var abas = '<div class="mv-tabs" role="tablist">' + PROD_ABAS.map(function (a, i) {
    return '<button type="button" class="mv-tab' + (i === 0 ? ' active' : '') + '" id="pfAba_' + a[0] + '" ' +
      'onclick="prodTabV28(\'' + a[0] + '\')">' + a[1] + '</button>';
  }).join('') + '</div>';

  mvModal('<h2>' + (novo ? 'Novo Produto' : 'Editar Produto') + '</h2>' + abas +
    '<div class="mv-prod-aba" id="pfPainel_car">' + prodPainelCaracteristicas(r) + '</div>' +
    '<div class="mv-prod-aba hidden" id="pfPainel_img">' + prodPainelImagem() + '</div>' +
    '<div class="mv-prod-aba hidden" id="pfPainel_est">' + prodPainelEstoque(r, novo) + '</div>' +
    '<div class="mv-prod-aba hidden" id="pfPainel_forn">' + prodPainelFornecedor(r, fornecedores) + '</div>' +
    '<div class="mv-prod-aba hidden" id="pfPainel_fisc">' + prodPainelFiscal(r) + '</div>' +
    '<div class="modalfoot"><button type="button" class="btn" onclick="closeModal()">Cancelar</button>' +
    '<button type="button" class="btn primary" id="pfSalvar" onclick="salvarProdutoIntegralV28()">Salvar cadastro</button></div>')
    .querySelector('.mv-v28-modal').classList.add('mv-prod-modal');
  prodMostraImagem();
  produtoTipoV28();
}

function prodPainelCaracteristicas(r) {
  return '<div class="formgrid">' +
    prodCampo('Tipo do cadastro', 'pf_tipo_cadastro', '<select id="pf_tipo_cadastro" onchange="produtoTipoV28()">' +
      prodOpcoes([['PRODUTO', 'Produto'], ['SERVICO', 'Serviço']], r.tipo_cadastro || 'PRODUTO') + '</select>' +
      '<div class="mv-prod-nota">Serviço pode ser vendido normalmente, mas não movimenta estoque.</div>', 'span2') +
    prodCampo('Código interno / SKU', 'pf_codigo', prodTexto('pf_codigo', r.codigo)) +
    prodCampo('Código de barras', 'pf_codigo_barras', prodTexto('pf_codigo_barras', r.codigo_barras)) +
    prodCampo('Nome do produto', 'pf_nome', prodTexto('pf_nome', r.nome), 'span2') +
    prodCampo('Marca', 'pf_marca', prodTexto('pf_marca', r.marca)) +
    prodCampo('Categoria', 'pf_categoria', prodTexto('pf_categoria', r.categoria)) +
    prodCampo('Unidade', 'pf_unidade', '<select id="pf_unidade">' +
      prodOpcoes(PROD_UNIDADES.map(function (u) { return [u, u]; }), r.unidade || 'UN') + '</select>') +
    prodCampo('Custo', 'pf_custo', prodNumero('pf_custo', r.custo || 0, 'preco')) +
    prodCampo('Preço de venda', 'pf_preco', prodNumero('pf_preco', r.preco || 0, 'preco')) +
    prodCampo('GTIN / EAN', 'pf_gtin_ean', prodTexto('pf_gtin_ean', r.gtin_ean)) +
    prodCampo('Condição', 'pf_condicao', '<select id="pf_condicao">' +
      prodOpcoes([['NOVO', 'NOVO'], ['USADO', 'USADO'], ['RECONDICIONADO', 'RECONDICIONADO']], r.condicao || 'NOVO') + '</select>') +
    prodCampo('Peso líquido (kg)', 'pf_peso_liquido', prodNumero('pf_peso_liquido', r.peso_liquido || 0, 'decimal')) +
    prodCampo('Peso bruto (kg)', 'pf_peso_bruto', prodNumero('pf_peso_bruto', r.peso_bruto || 0, 'decimal')) +
    prodCampo('Largura (cm)', 'pf_largura', prodNumero('pf_largura', r.largura || 0, 'decimal')) +
    prodCampo('Altura (cm)', 'pf_altura', prodNumero('pf_altura', r.altura || 0, 'decimal')) +
    prodCampo('Profundidade (cm)', 'pf_profundidade', prodNumero('pf_profundidade', r.profundidade || 0, 'decimal')) +
    prodCampo('Descrição curta', 'pf_descricao_curta',
      '<textarea id="pf_descricao_curta" rows="5">' + esc(r.descricao_curta) + '</textarea>', 'span4') +
    '</div>';
}

function prodPainelImagem() {
  return '<div class="mv-prod-imagem">' +
    '<img id="pfImagemPrevia" class="mv-prod-previa hidden" alt="Imagem do produto">' +
    '<div id="pfImagemCaixa" class="mv-prod-semimagem"></div></div>' +
    '<input id="pfImagemArquivo" type="file" class="hidden" accept="image/jpeg,image/png,image/webp" ' +
    'onchange="previewProdutoV28(this)">' +
    '<div class="actionbar"><button type="button" class="btn" onclick="$id(\'pfImagemArquivo\').click()">' +
    'Selecionar imagem do computador</button></div>' +
    '<div class="mv-prod-nota">Formatos recomendados: JPG, PNG ou WEBP. A imagem fica vinculada ao cadastro.</div>';
}

function prodPainelEstoque(r, novo) {
  return '<div class="notice hidden" id="pfServicoAviso">Este cadastro é um serviço. Serviços não possuem saldo, ' +
    'entrada, saída ou transferência de estoque.</div>' +
    '<div id="pfEstoqueCampos"><div class="formgrid">' +
    prodCampo('Estoque mínimo', 'pf_estoque_minimo', prodNumero('pf_estoque_minimo', r.estoque_minimo || 0, 'quantidade')) +
    prodCampo('Estoque máximo', 'pf_estoque_maximo', prodNumero('pf_estoque_maximo', r.estoque_maximo || 0, 'quantidade')) +
    prodCampo('Localização / Prateleira', 'pf_localizacao', prodTexto('pf_localizacao', r.localizacao), 'span2') +
    prodCampo('Estoque inicial', 'pf_estoque_inicial', prodNumero('pf_estoque_inicial', 0, 'quantidade', novo ? '' : ' disabled')) +
    '</div>' + (novo ? '' : '<div class="mv-prod-nota">O saldo atual é controlado pelo módulo Estoque.</div>') + '</div>';
}

function prodPainelFornecedor(r, fornecedores) {
  return '<div class="formgrid">' +
    prodCampo('Fornecedor principal', 'pf_fornecedor_principal_id', '<select id="pf_fornecedor_principal_id">' +
      opt(fornecedores, r.fornecedor_principal_id, 'Nenhum') + '</select>', 'span2') +
    prodCampo('Descrição no fornecedor', 'pf_descricao_fornecedor',
      prodTexto('pf_descricao_fornecedor', r.descricao_fornecedor), 'span2') +
    prodCampo('Código no fornecedor', 'pf_codigo_fornecedor', prodTexto('pf_codigo_fornecedor', r.codigo_fornecedor), 'span2') +
    prodCampo('Preço de custo atual', 'pf_custo_atual', prodTexto('pf_custo_atual', moneyBR(r.custo), ' readonly')) +
    '</div>';
}

function prodPainelFiscal(r) {
  var padrao = ' placeholder="Usar padrão da empresa se vazio"';
  return '<h3>Dados fiscais do produto</h3>' +
    '<div class="mv-prod-nota">O NCM existente foi preservado. Os códigos tributários devem refletir a tributação ' +
    'definida para a empresa/operação; o sistema não preenche códigos fiscais por suposição.</div>' +
    '<div class="formgrid">' +
    prodCampo('Origem da mercadoria', 'pf_origem_fiscal', '<select id="pf_origem_fiscal">' +
      prodOpcoes(PROD_ORIGENS, r.origem_fiscal) + '</select>') +
    // Room for the codes as they are printed ("1234.56-78", "12.345.67"):
    // only their 8 and 7 digits are sent.
    prodCampo('NCM', 'pf_ncm', prodTexto('pf_ncm', r.ncm, ' maxlength="10"')) +
    prodCampo('CEST', 'pf_cest', prodTexto('pf_cest', r.cest, ' maxlength="9"')) +
    prodCampo('Produção em escala relevante', 'pf_ind_escala', '<select id="pf_ind_escala">' +
      prodOpcoes([['', 'Não informado'], ['S', 'S - Sim'], ['N', 'N - Não']], r.ind_escala) + '</select>') +
    prodCampo('CSOSN (Simples Nacional)', 'pf_csosn', prodTexto('pf_csosn', r.csosn, ' maxlength="3" placeholder="Ex.: 102"')) +
    prodCampo('CST ICMS (regime normal)', 'pf_cst_icms', prodTexto('pf_cst_icms', r.cst_icms, ' maxlength="2"')) +
    prodCampo('CST PIS', 'pf_cst_pis', prodTexto('pf_cst_pis', r.cst_pis, ' maxlength="2"')) +
    prodCampo('CST COFINS', 'pf_cst_cofins', prodTexto('pf_cst_cofins', r.cst_cofins, ' maxlength="2"')) +
    prodCampo('CFOP dentro do estado', 'pf_cfop_interno', prodTexto('pf_cfop_interno', r.cfop_interno, ' maxlength="4"' + padrao)) +
    prodCampo('CFOP interestadual', 'pf_cfop_interestadual',
      prodTexto('pf_cfop_interestadual', r.cfop_interestadual, ' maxlength="4"' + padrao)) +
    prodCampo('Alíquota ICMS (%)', 'pf_aliquota_icms', prodNumero('pf_aliquota_icms', r.aliquota_icms || 0, 'decimal')) +
    prodCampo('Alíquota PIS (%)', 'pf_aliquota_pis', prodNumero('pf_aliquota_pis', r.aliquota_pis || 0, 'decimal')) +
    prodCampo('Alíquota COFINS (%)', 'pf_aliquota_cofins', prodNumero('pf_aliquota_cofins', r.aliquota_cofins || 0, 'decimal')) +
    '</div>';
}

function prodTabV28(aba) {
  PROD_ABAS.forEach(function (a) {
    var painel = $id('pfPainel_' + a[0]);
    var botao = $id('pfAba_' + a[0]);
    if (painel) painel.classList.add('hidden');
    if (botao) botao.classList.remove('active');
  });
  if ($id('pfPainel_' + aba)) $id('pfPainel_' + aba).classList.remove('hidden');
  if ($id('pfAba_' + aba)) $id('pfAba_' + aba).classList.add('active');
}

// A service has no stock: its stock fields go and the tab says so.
function produtoTipoV28() {
  var tipo = $id('pf_tipo_cadastro');
  if (!tipo) return;
  var servico = tipo.value === 'SERVICO';
  $id('pfEstoqueCampos').classList.toggle('hidden', servico);
  $id('pfServicoAviso').classList.toggle('hidden', !servico);
  $id('pfAba_est').textContent = servico ? 'Estoque (não se aplica)' : 'Estoque';
}

// The preview: a chosen picture is shown; a stored one is named by its file.
function prodMostraImagem() {
  var previa = $id('pfImagemPrevia'), caixa = $id('pfImagemCaixa');
  if (!previa || !caixa) return;
  var valor = _v28ProductImageData || '';
  if (valor.indexOf('data:image/') === 0) {
    previa.src = valor;
    previa.classList.remove('hidden');
    caixa.classList.add('hidden');
  } else {
    previa.removeAttribute('src');
    previa.classList.add('hidden');
    caixa.textContent = valor ? valor.split(/[\/\\]/).pop() : 'Sem imagem';
    caixa.classList.remove('hidden');
  }
}

// The media type the browser gives the file decides, not its name.
function previewProdutoV28(input) {
  var arquivo = input && input.files && input.files[0];
  if (!arquivo) return;
  if (PROD_IMAGEM_TIPOS.indexOf(arquivo.type) === -1) {
    input.value = '';
    alert('Selecione uma imagem JPG, PNG ou WEBP.');
    return;
  }
  if (arquivo.size > PROD_IMAGEM_MAX) {
    input.value = '';
    alert('A imagem deve ter no máximo 5 MB.');
    return;
  }
  var leitor = new FileReader();
  leitor.onload = function () {
    // The form may have been closed, or another opened, while the file was read.
    if (!input.isConnected) return;
    _v28ProductImageData = String(leitor.result || '');
    prodMostraImagem();
  };
  leitor.readAsDataURL(arquivo);
}

function prodValor(id) {
  var campo = $id(id);
  return campo ? campo.value : '';
}

function prodTextoCampo(id) {
  return prodValor(id).trim();
}

// A number field's number; empty is 0 and the service judges the rest. A
// text that is no number is marked at its field (and the form not sent).
function prodNumeroCampo(id) {
  return mvLeNumero(id);
}

function prodSoDigitos(id) {
  return prodValor(id).replace(/\D/g, '');
}

async function salvarProdutoIntegralV28() {
  var editando = _v28ProdFormId !== null;
  var fornecedor = prodValor('pf_fornecedor_principal_id');
  var corpo = {
    unidade_id: unidadeId,
    tipo_cadastro: prodValor('pf_tipo_cadastro'),
    codigo: prodTextoCampo('pf_codigo'),
    codigo_barras: prodTextoCampo('pf_codigo_barras'),
    nome: prodTextoCampo('pf_nome'),
    marca: prodTextoCampo('pf_marca'),
    categoria: prodTextoCampo('pf_categoria'),
    unidade: prodValor('pf_unidade'),
    custo: prodNumeroCampo('pf_custo'),
    preco: prodNumeroCampo('pf_preco'),
    gtin_ean: prodTextoCampo('pf_gtin_ean'),
    condicao: prodValor('pf_condicao'),
    peso_liquido: prodNumeroCampo('pf_peso_liquido'),
    peso_bruto: prodNumeroCampo('pf_peso_bruto'),
    largura: prodNumeroCampo('pf_largura'),
    altura: prodNumeroCampo('pf_altura'),
    profundidade: prodNumeroCampo('pf_profundidade'),
    descricao_curta: prodTextoCampo('pf_descricao_curta'),
    imagem_path: _v28ProductImageData || '',
    estoque_minimo: prodNumeroCampo('pf_estoque_minimo'),
    estoque_maximo: prodNumeroCampo('pf_estoque_maximo'),
    localizacao: prodTextoCampo('pf_localizacao'),
    estoque_inicial: editando ? 0 : prodNumeroCampo('pf_estoque_inicial'),
    fornecedor_principal_id: fornecedor === '' ? null : Number(fornecedor),
    descricao_fornecedor: prodTextoCampo('pf_descricao_fornecedor'),
    codigo_fornecedor: prodTextoCampo('pf_codigo_fornecedor'),
    origem_fiscal: prodValor('pf_origem_fiscal'),
    ncm: prodSoDigitos('pf_ncm'),
    cest: prodSoDigitos('pf_cest'),
    ind_escala: prodValor('pf_ind_escala'),
    csosn: prodTextoCampo('pf_csosn'),
    cst_icms: prodTextoCampo('pf_cst_icms'),
    cst_pis: prodTextoCampo('pf_cst_pis'),
    cst_cofins: prodTextoCampo('pf_cst_cofins'),
    cfop_interno: prodTextoCampo('pf_cfop_interno'),
    cfop_interestadual: prodTextoCampo('pf_cfop_interestadual'),
    aliquota_icms: prodNumeroCampo('pf_aliquota_icms'),
    aliquota_pis: prodNumeroCampo('pf_aliquota_pis'),
    aliquota_cofins: prodNumeroCampo('pf_aliquota_cofins'),
    // The note is not on the form (the invoice import writes one): sent back as read.
    observacao: _v28ProdFormObs,
    ativo: true
  };
  if (mvCampoRecusado('mv-modal-v28', { prefixo: 'pfPainel_', mostra: prodTabV28 })) return;
  if (!corpo.nome) {
    alert('Informe o nome do produto/serviço.');
    return;
  }
  if (corpo.tipo_cadastro === 'SERVICO') corpo.estoque_inicial = corpo.estoque_minimo = corpo.estoque_maximo = 0;
  var salvo = await mvEnviaUmaVez('pfSalvar', function () {
    return api(editando ? '/produtos-v28/' + encodeURIComponent(_v28ProdFormId) : '/produtos-v28',
      { method: editando ? 'PUT' : 'POST', body: JSON.stringify(corpo) });
  });
  if (!salvo) return;
  closeModal();
  await prodMudou();
}
