// "Orçamentos": the unit's quotes, a quote's printable view, and the two
// things an open quote may still become: a sales order, or cancelled. The
// service numbers the quotes, computes their totals and decides whether an
// expired quote may still be converted; the page shows what it answers.

registrarTela({ funcao: 'orcamentos', titulo: 'Orçamentos', chaves: { orcamentos: 'vendas_ver' } });

// Open: neither cancelled nor converted into an order. An expired quote
// (status "VENCIDO") is still open here; its conversion is the service's to
// refuse.
function orcConvertido(o) {
  return o.convertido_pedido_id !== null && o.convertido_pedido_id !== undefined && o.convertido_pedido_id !== '';
}

function orcAberto(o) {
  return String(o.status || '').toUpperCase() !== 'CANCELADO' && !orcConvertido(o);
}

// The two tabs atop the list and the form; `ativa` is 'lista' or 'novo'.
function orcAbasHtml(ativa) {
  return '<div class="mv-tabs">' +
    '<button type="button" class="mv-tab' + (ativa === 'lista' ? ' active' : '') + '" onclick="orcamentos()">' +
    'Orçamentos cadastrados</button>' +
    '<button type="button" class="mv-tab' + (ativa === 'novo' ? ' active' : '') + '" onclick="novoOrcamento()">' +
    'Novo orçamento</button></div>';
}

// The buttons of an open quote, in the list and in the view alike.
function orcAcoesAbertoHtml(idJs) {
  return '<button type="button" class="btn" onclick="converterOrcamento(' + idJs + ')">Transformar em Pedido</button>' +
    '<button type="button" class="btn" onclick="cancelarOrcamento(' + idJs + ')">Cancelar orçamento</button>';
}

async function orcamentos(titulo) {
  titulo = titulo || 'Orçamentos';
  var vez = mvTelaVez;
  var lista;
  try {
    lista = await api('/orcamentos?unidade_id=' + encodeURIComponent(unidadeId));
  } catch (e) {
    if (vez === mvTelaVez) conteudo.innerHTML = head(titulo) + notice(e.message);
    return;
  }
  // Another screen opened while the list was on its way.
  if (vez !== mvTelaVez) return;
  var linhas = (Array.isArray(lista) ? lista : []).map(function (o) {
    var idJs = esc(JSON.stringify(o.id));
    var acoes = '<button type="button" class="btn" onclick="verOrcamento(' + idJs + ')">Detalhes</button>' +
      '<button type="button" class="btn" onclick="verOrcamento(' + idJs + ', true)">Imprimir orçamento</button>';
    if (orcConvertido(o)) acoes += '<span class="mv-orc-pedido">Pedido #' + esc(o.convertido_pedido_id) + '</span>';
    else if (orcAberto(o)) acoes += orcAcoesAbertoHtml(idJs);
    return [esc(o.id), esc(mvDataBR(o.criado_em)), esc(mvDataBR(o.validade_ate)), esc(o.cliente), esc(o.vendedor), esc(o.status),
      esc(moneyBR(o.total)), acoes];
  });
  conteudo.innerHTML = head(titulo) + orcAbasHtml('lista') +
    '<div class="toolbar"><button type="button" class="btn primary" onclick="novoOrcamento()">Novo orçamento</button></div>' +
    '<div id="orcLista">' +
    negTable(['Nº', 'Data', 'Validade', 'Cliente', 'Vendedor', 'Status', 'Total', 'Ações'], linhas) + '</div>';
}

// One line of the printed quote: bold labels, each pair apart by a wide space.
function orcLinhaDoc(pares) {
  return '<p class="mv-orc-linha">' + pares.map(function (p) {
    return '<strong>' + esc(p[0]) + '</strong> ' + esc(p[1]);
  }).join('&emsp;&emsp;') + '</p>';
}

async function verOrcamento(id, imprimir) {
  var doc;
  try {
    doc = await api('/orcamentos/' + encodeURIComponent(id));
  } catch (e) {
    alert(e.message);
    return;
  }
  var c = (doc && doc.cabecalho) || {};
  var itens = (doc && Array.isArray(doc.itens)) ? doc.itens : [];
  var idJs = esc(JSON.stringify(id));
  var linhas = itens.map(function (i) {
    return '<tr><td>' + esc(i.codigo) + '</td><td>' + esc(i.produto) + '</td><td class="num">' + esc(qtdBR(i.quantidade)) +
      '</td><td class="num">' + esc(mvUnitarioBR(i.preco_unitario)) + '</td><td class="num">' + esc(moneyBR(i.total)) +
      '</td></tr>';
  }).join('');
  conteudo.innerHTML = head('Orçamento #' + id) +
    '<div class="mv-panel print-sheet" id="orcDoc">' +
    '<div class="actionbar no-print">' +
    '<button type="button" class="btn" onclick="orcamentos()">Voltar</button>' +
    '<button type="button" class="btn primary" onclick="imprimirRelatorio()">Imprimir orçamento</button>' +
    (orcAberto(c) ? orcAcoesAbertoHtml(idJs) : '') +
    '</div>' +
    '<div class="print-head"><h2>ORÇAMENTO #' + esc(id) + '</h2></div>' +
    orcLinhaDoc([['Loja:', c.unidade], ['Cliente:', c.cliente || 'Consumidor'], ['Vendedor:', c.vendedor || '']]) +
    orcLinhaDoc([['Data:', mvDataBR(c.criado_em)], ['Validade:', mvDataBR(c.validade_ate)], ['Status:', c.status]]) +
    '<div class="mv-tablewrap"><table class="neg-table mv-orc-itens"><thead><tr><th>Código</th><th>Produto</th>' +
    '<th class="num">Qtd.</th><th class="num">Valor unit.</th><th class="num">Total</th></tr></thead><tbody>' + linhas +
    '</tbody></table></div>' +
    '<div class="docsummary"><strong>Subtotal:</strong> ' + esc(moneyBR(c.subtotal)) +
    '<br><strong>Desconto:</strong> ' + esc(moneyBR(c.desconto)) +
    '<br><span class="total"><strong>Total:</strong> ' + esc(moneyBR(c.total)) + '</span></div>' +
    (c.observacao ? '<p class="mv-orc-obs"><strong>Observação:</strong> ' + esc(c.observacao) + '</p>' : '') +
    '</div>';
  if (imprimir) setTimeout(imprimirRelatorio, 150);
}

async function converterOrcamento(id) {
  if (!confirm('Transformar este orçamento em Pedido de Venda?')) return;
  var pedido;
  try {
    pedido = await api('/orcamentos/' + encodeURIComponent(id) + '/converter-pedido', { method: 'POST' });
  } catch (e) {
    alert(e.message);
    return;
  }
  alert('Orçamento transformado no Pedido #' + (pedido && pedido.id) + '.');
  // The sales centre lists the new order among the unit's orders and sales.
  await pedidosVenda('Pedidos de Venda');
}

async function cancelarOrcamento(id) {
  if (!confirm('Cancelar este orçamento?')) return;
  try {
    await api('/orcamentos/' + encodeURIComponent(id) + '/cancelar', { method: 'POST' });
  } catch (e) {
    alert(e.message);
    return;
  }
  await orcamentos();
}
