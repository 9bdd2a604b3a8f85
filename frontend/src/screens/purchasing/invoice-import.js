// The import of a supplier's electronic invoice (NF-e): the XML file is sent
// to the service, which reads it and answers what it found (supplier, number,
// items and whether each matches a registered product); only after the user
// confirms is the same file sent again for the import, which the service
// reads anew and turns into a purchase, stock entries, costs, new products and
// payables. The page never parses the XML itself.
//
// Both uploads go straight to the page's origin with fetch, past api() and the
// offline layer: a multipart file cannot be queued or answered from a copy,
// and the browser must set the multipart boundary itself.

registrarTela({ funcao: 'nfeEntradaTela', titulo: 'Importar NF-e de Entrada (XML)', chaves: { nfeentrada: null } });

// The file last read by "Ler e conferir XML": the one "Confirmar entrada no
// estoque" sends, not whatever the file chooser holds by then.
var _nfeEntradaFile = null;

// The title the import screen was opened with, so "Cancelar" and "Importar
// novo XML" open it as it was.
var nfeEntradaTitulo = 'NF-e de Entrada';

// The first of the named fields that is there (neither missing nor empty);
// the service's answers may name a field either way.
function nfeCampo(registro, nomes) {
  for (var i = 0; i < nomes.length; i++) {
    var v = registro ? registro[nomes[i]] : undefined;
    if (v !== null && v !== undefined && v !== '') return v;
  }
  return undefined;
}

function nfeTexto(valor) {
  return valor === undefined ? '-' : String(valor);
}

// Sends one file as the multipart part `file`; answers the service's JSON, or
// fails with its `detail` (else with `mensagemPadrao`).
async function nfeEnviaArquivo(caminho, arquivo, mensagemPadrao) {
  var form = new FormData();
  form.append('file', arquivo, arquivo.name);
  var headers = {};
  if (token) headers.Authorization = 'Bearer ' + token;
  var resposta = await fetch(caminho, { method: 'POST', headers: headers, body: form });
  var dados = null;
  try { dados = JSON.parse(await resposta.text()); } catch (e) { dados = null; }
  if (!resposta.ok || !dados || typeof dados !== 'object') {
    var detalhe = dados && typeof dados.detail === 'string' && dados.detail ? dados.detail : mensagemPadrao;
    var erro = new Error(detalhe);
    erro.status = resposta.status;
    throw erro;
  }
  return dados;
}

// The upload for the preview.
function _uploadNfeEntrada(caminho, arquivo) {
  return nfeEnviaArquivo(caminho, arquivo, 'Erro ao processar XML');
}

async function nfeEntradaTela(titulo) {
  if (titulo) nfeEntradaTitulo = titulo;
  else nfeEntradaTitulo = 'NF-e de Entrada';
  // A deposit list that cannot be read leaves "Geral / padrão da unidade"
  // alone in the select, with the reason in a notice; confirming with it asks
  // the service for the deposits again.
  var depositos = [];
  var falha = null;
  try {
    depositos = (await api('/depositos?unidade_id=' + encodeURIComponent(unidadeId))) || [];
  } catch (e) {
    falha = e.message;
  }
  conteudo.innerHTML = head(nfeEntradaTitulo) +
    (falha === null ? '' : '<div class="notice mv-nfe-falha-depositos">Não foi possível listar os estoques da unidade: ' +
      esc(falha) + '</div>') +
    '<div class="mv-panel mv-nfe-card">' +
    '<h3>Importar XML da NF-e do fornecedor</h3>' +
    '<p class="mv-nfe-nota">Selecione o XML recebido do fornecedor. Primeiro confira os dados; nada entra no estoque até você confirmar.</p>' +
    '<div class="formgrid">' +
    '<div class="field span2"><label for="nfeArquivo">Arquivo XML da NF-e</label>' +
    '<input id="nfeArquivo" type="file" accept=".xml,text/xml,application/xml"></div>' +
    '<div class="field"><label for="nfeDeposito">Estoque de destino</label><select id="nfeDeposito">' +
    opt(Array.isArray(depositos) ? depositos : [], null, 'Geral / padrão da unidade') + '</select></div>' +
    '<div class="field"><label for="nfeProdutosNovos">Produtos novos</label><select id="nfeProdutosNovos">' +
    '<option value="1" selected>Cadastrar automaticamente</option><option value="0">Não cadastrar</option></select></div>' +
    '<div class="field"><label for="nfeFinanceiro">Financeiro</label><select id="nfeFinanceiro">' +
    '<option value="1" selected>Gerar contas a pagar pelas duplicatas</option>' +
    '<option value="0">Não gerar contas a pagar</option></select></div>' +
    '</div>' +
    '<div class="actionbar no-print">' +
    '<button type="button" class="btn primary" id="nfeLer" onclick="nfeEntradaPreview()">Ler e conferir XML</button>' +
    '<button type="button" class="btn" onclick="nfeEntradaHistorico()">Histórico de entradas</button>' +
    '</div></div>' +
    '<div id="nfeResultado" class="mv-nfe-resultado"></div>';
}

async function nfeEntradaPreview() {
  var escolha = $id('nfeArquivo');
  var arquivo = escolha && escolha.files && escolha.files[0];
  if (!arquivo) { alert('Selecione o arquivo XML da NF-e.'); return; }
  if (!/\.xml$/i.test(arquivo.name)) { alert('Selecione um arquivo XML.'); return; }
  // A file the service could not read is not remembered: the preview on
  // screen, if any, stays that of the file that confirming would send.
  var anterior = _nfeEntradaFile;
  _nfeEntradaFile = arquivo;
  var resposta;
  try {
    resposta = await _uploadNfeEntrada('/fiscal/entrada/xml/preview', arquivo);
  } catch (e) {
    _nfeEntradaFile = anterior;
    alert(e.message);
    return;
  }
  var area = $id('nfeResultado');
  if (area) area.innerHTML = nfePreviewHtml(resposta);
}

function nfePreviewHtml(resposta) {
  var nota = resposta.nota && typeof resposta.nota === 'object' ? resposta.nota : resposta;
  var itens = Array.isArray(nota.itens) ? nota.itens : (Array.isArray(resposta.itens) ? resposta.itens : []);
  var avisos = Array.isArray(resposta.avisos_validacao) ? resposta.avisos_validacao : [];
  var dado = function (rotulo, valorHtml, classe) {
    return '<div class="field' + (classe ? ' ' + classe : '') + '"><span class="mv-nfe-rotulo">' + esc(rotulo) +
      '</span><div class="mv-nfe-valor">' + valorHtml + '</div></div>';
  };
  var valor = nfeCampo(nota, ['valor_total', 'total']);
  var linhas = itens.map(function (item, i) {
    var cadastrado = nfeCampo(item, ['produto_id', 'produto_encontrado']) !== undefined;
    return [
      esc(i + 1),
      esc(nfeCampo(item, ['codigo', 'cprod'])),
      esc(nfeCampo(item, ['ean', 'gtin'])),
      esc(nfeCampo(item, ['descricao', 'nome'])),
      esc(item.ncm),
      esc(item.cfop),
      esc(qtdBR(nfeCampo(item, ['quantidade', 'qtd']))),
      esc(mvUnitarioBR(nfeCampo(item, ['valor_unitario', 'custo']))),
      esc(moneyBR(nfeCampo(item, ['valor_total', 'total']))),
      '<b>' + (cadastrado ? 'Já cadastrado' : 'Novo produto') + '</b>'
    ];
  });
  return '<div class="notice"><b>NF-e lida com sucesso.</b> Confira antes de confirmar.</div>' +
    avisos.map(function (aviso) {
      return '<div class="notice mv-nfe-aviso"><b>Atenção:</b> ' + esc(aviso) + '</div>';
    }).join('') +
    '<div class="mv-panel mv-nfe-card"><h3>Fornecedor / Nota</h3><div class="formgrid">' +
    dado('Fornecedor', esc(nfeTexto(nfeCampo(nota, ['fornecedor_nome', 'emitente_nome'])))) +
    dado('CNPJ', esc(nfeTexto(nfeCampo(nota, ['fornecedor_cnpj', 'emitente_cnpj'])))) +
    dado('Número / Série', esc(nfeTexto(nfeCampo(nota, ['numero']))) + ' / ' + esc(nfeTexto(nfeCampo(nota, ['serie'])))) +
    dado('Valor', esc(moneyBR(valor))) +
    dado('Chave', esc(nfeTexto(nfeCampo(nota, ['chave', 'chave_acesso']))), 'span2 mv-nfe-chave') +
    '</div></div>' +
    '<div class="mv-panel mv-nfe-card"><h3>Produtos (' + itens.length + ')</h3>' +
    '<div class="mv-nfe-itens">' +
    negTable(['#', 'Código', 'EAN', 'Descrição', 'NCM', 'CFOP', 'Qtd.', 'Custo', 'Total', 'Situação'], linhas) +
    '</div></div>' +
    '<div class="actionbar no-print">' +
    '<button type="button" class="btn primary" id="nfeConfirmar" onclick="nfeEntradaConfirmar()">Confirmar entrada no estoque</button>' +
    '<button type="button" class="btn" onclick="nfeEntradaTela(nfeEntradaTitulo)">Cancelar</button>' +
    '</div>';
}

async function nfeEntradaConfirmar() {
  if (!_nfeEntradaFile) { alert('Leia o XML primeiro.'); return; }
  if (!confirm('Confirmar esta NF-e? O sistema criará a compra, atualizará o estoque e, se selecionado, criará as contas a pagar.')) return;
  var arquivo = _nfeEntradaFile;
  var escolhido = $id('nfeDeposito') ? $id('nfeDeposito').value : '';
  var botao = $id('nfeConfirmar');
  // Held off while the file travels: a second press would import it twice.
  if (botao) botao.disabled = true;
  var resposta;
  try {
    var deposito = escolhido;
    if (deposito === '') {
      var depositos = (await api('/depositos?unidade_id=' + encodeURIComponent(unidadeId))) || [];
      if (!depositos.length) throw new Error('Nenhum estoque/depósito ativo nesta unidade.');
      deposito = depositos[0].id;
    }
    // The choices are read now, not when the file was read.
    var cadastrar = $id('nfeProdutosNovos') && $id('nfeProdutosNovos').value === '0' ? 'false' : 'true';
    var gerar = $id('nfeFinanceiro') && $id('nfeFinanceiro').value === '0' ? 'false' : 'true';
    var consulta = '?unidade_id=' + encodeURIComponent(unidadeId) +
      '&deposito_id=' + encodeURIComponent(deposito) +
      '&atualizar_custo=true' +
      '&cadastrar_produtos=' + cadastrar +
      '&gerar_financeiro=' + gerar;
    resposta = await nfeEnviaArquivo('/fiscal/entrada/xml/importar' + consulta, arquivo, 'Erro na importação');
  } catch (e) {
    if (botao) botao.disabled = false;
    alert(e.message);
    return;
  }
  alert('NF-e importada. Compra #' + resposta.compra_id + ' criada; ' + resposta.contas_pagar_geradas +
    ' conta(s) a pagar gerada(s).');
  _nfeEntradaFile = null;
  await nfeEntradaHistorico();
}

async function nfeEntradaHistorico() {
  var notas;
  try {
    notas = (await api('/fiscal/entradas')) || [];
  } catch (e) {
    alert(e.message);
    return;
  }
  conteudo.innerHTML = head('NF-e de Entrada') +
    '<div class="toolbar"><button type="button" class="btn primary" onclick="nfeEntradaTela(nfeEntradaTitulo)">' +
    'Importar novo XML</button></div>' +
    '<div class="mv-nfe-historico">' +
    negTable(['ID', 'Data', 'Fornecedor', 'CNPJ', 'Número', 'Série', 'Valor', 'Status', 'Chave'],
      (Array.isArray(notas) ? notas : []).map(function (n) {
        return [
          esc(n.id),
          esc(mvDataHoraBR(nfeCampo(n, ['data_emissao', 'criado_em']))),
          esc(nfeCampo(n, ['emitente_nome', 'fornecedor_nome'])),
          esc(nfeCampo(n, ['emitente_cnpj', 'fornecedor_cnpj'])),
          esc(n.numero),
          esc(n.serie),
          esc(moneyBR(n.valor_total)),
          esc(n.status),
          '<span class="mv-nfe-chave">' + esc(nfeCampo(n, ['chave_acesso', 'chave'])) + '</span>'
        ];
      })) +
    '</div>';
}
