// "Notas Fiscais de Saída": the company's outgoing invoices as the service
// lists them (every unit's; no unit filter), with their DANFE once authorised
// and their XML always, and the cancellation of an authorised one. The administrator reaches the fiscal settings from
// here until the settings centre offers its own fiscal section.

registrarTela({ funcao: 'notasFiscaisSaida', titulo: 'Notas Fiscais de Saída', chaves: { nfeout: null } });

function fiscalNotaLinha(n) {
  var autorizada = n.status === 'AUTORIZADA';
  var id = esc(JSON.stringify(n.id));
  // A date the page cannot read is shown as the service wrote it.
  var emissao = mvDataHoraBR(n.criado_em) || fiscalTexto(n.criado_em);
  return '<tr data-nota="' + esc(n.id) + '">' +
    '<td>' + esc(fiscalTexto(n.numero, '-')) + '</td>' +
    '<td>' + esc(fiscalTexto(n.serie, '-')) + '</td>' +
    '<td>' + esc(emissao) + '</td>' +
    '<td>' + esc(fiscalTexto(n.pedido_id, '-')) + '</td>' +
    '<td><b>' + esc(fiscalTexto(n.status)) + '</b><div class="mv-fiscal-amb">' + esc(fiscalTexto(n.ambiente)) + '</div></td>' +
    '<td class="mv-fiscal-chave">' + esc(fiscalTexto(n.chave_acesso)) + '</td>' +
    '<td>' + esc(fiscalTexto(n.protocolo)) + '</td>' +
    '<td><button type="button" class="btn" onclick="abrirDanfe(' + id + ')"' + (autorizada ? '' : ' disabled') +
    '>DANFE</button><button type="button" class="btn" onclick="baixarXmlNFe(' + id + ')">XML</button>' +
    // Only an authorised invoice can be cancelled; the authoriser decides whether it is still in time.
    (autorizada ? '<button type="button" class="btn danger" onclick="cancelarNFe(' + id + ', ' +
      esc(JSON.stringify(n.numero === undefined ? null : n.numero)) + ')">Cancelar</button>' : '') + '</td>' +
    '</tr>';
}

async function notasFiscaisSaida(titulo) {
  titulo = titulo || 'Notas Fiscais de Saída';
  var notas;
  try {
    notas = await api('/fiscal/notas');
  } catch (e) {
    conteudo.innerHTML = head(titulo) + notice(e.message);
    return;
  }
  notas = Array.isArray(notas) ? notas : [];
  var autorizadas = notas.filter(function (n) { return n && n.status === 'AUTORIZADA'; }).length;
  var colunas = ['Número', 'Série', 'Emissão', 'Pedido', 'Situação', 'Chave de acesso', 'Protocolo', 'Ações'];
  var linhas = notas.length
    ? notas.map(function (n) { return fiscalNotaLinha(n || {}); }).join('')
    : '<tr><td colspan="' + colunas.length + '">Nenhuma nota fiscal encontrada.</td></tr>';
  conteudo.innerHTML = head(titulo) +
    '<p class="mv-fiscal-nota">Notas fiscais emitidas pela empresa. DANFE e XML ficam disponíveis após a autorização ' +
    'da SEFAZ.</p>' +
    '<div class="toolbar no-print">' +
    '<button type="button" class="btn" onclick="' + esc('notasFiscaisSaida(' + JSON.stringify(titulo) + ')') +
    '">Atualizar</button>' +
    '<button type="button" class="btn" onclick="abrir(\'pedidos\', \'Pedidos de Venda\')">Pedidos de venda</button>' +
    (isAdmin() ? '<button type="button" class="btn" onclick="fiscalConfigTela()">Configuração fiscal</button>' : '') +
    '</div>' +
    '<div class="grid2 mv-fiscal-contadores">' +
    '<div class="card stat"><span class="metricLabel">Notas listadas</span><span class="metric" id="fiscalNotasTotal">' +
    notas.length + '</span></div>' +
    '<div class="card stat"><span class="metricLabel">Autorizadas</span><span class="metric green" id="fiscalNotasAutorizadas">' +
    autorizadas + '</span></div></div>' +
    '<div class="mv-tablewrap mv-fiscal-notas"><table class="neg-table" id="fiscalNotasTabela"><thead><tr>' +
    colunas.map(function (c) { return '<th>' + esc(c) + '</th>'; }).join('') +
    '</tr></thead><tbody>' + linhas + '</tbody></table></div>';
}

function fiscalNotasTela() {
  return notasFiscaisSaida('Notas Fiscais de Saída');
}
