// Finalising an open sales order into a sale: the deposit whose stock goes
// down, the cash terminal that takes the money, and the amount received.
// The service creates the sale, lowers stock, posts the receivable or the
// payment and registers the amount in the till; whether the till is open is
// its test, the page only asks that one exists for a paid order.

async function abrirFinalizacaoPedido(id, forma) {
  var u = encodeURIComponent(unidadeId);
  var lidos;
  try {
    lidos = await Promise.all([api('/depositos?unidade_id=' + u), api('/caixas-terminais?unidade_id=' + u)]);
  } catch (e) {
    alert(e.message);
    return;
  }
  var depositos = Array.isArray(lidos[0]) ? lidos[0] : [];
  var terminais = Array.isArray(lidos[1]) ? lidos[1] : [];
  if (!depositos.length) {
    alert('Cadastre um depósito antes de finalizar o pedido.');
    return;
  }
  forma = String(forma || 'DINHEIRO').toUpperCase();
  // Every form but on account is paid at once, so it needs a till.
  var pago = forma !== 'PRAZO';
  if (pago && !terminais.length) {
    alert('Cadastre e abra um caixa nesta unidade antes de finalizar esta venda.');
    return;
  }
  var dinheiro = forma === 'DINHEIRO';
  openModal('Finalizar Pedido #' + id,
    '<div class="formgrid">' +
    '<div class="field span2"><label for="pfDeposito">Depósito para baixa do estoque</label>' +
    '<select id="pfDeposito">' + opt(depositos, depositos[0].id) + '</select></div>' +
    '<div class="field span2"><label for="pfTerminal">Terminal de caixa</label>' +
    '<select id="pfTerminal">' + (pago ? opt(terminais, terminais[0].id) : opt(terminais, null, 'Sem terminal')) +
    '</select></div>' +
    '<div class="field"><label for="pfForma">Forma de pagamento</label>' +
    '<input id="pfForma" type="text" readonly value="' + esc(forma) + '"></div>' +
    '<div class="field"><label for="pfRecebido">Valor recebido</label>' +
    mvCampoNumero('pfRecebido', 0, 'moeda', dinheiro ? '' : ' readonly disabled') + '</div>' +
    '<div class="field span4"><div class="notice"><strong>Finalização operacional.</strong> O sistema cria a venda, ' +
    'baixa o estoque, lança o financeiro e registra o valor no caixa selecionado. Para DINHEIRO, PIX e CARTÃO o ' +
    'terminal é obrigatório.</div></div>' +
    '</div>',
    '<button type="button" class="btn" onclick="closeModal()">Cancelar</button>' +
    '<button type="button" class="btn primary" id="pfConfirmar" onclick="finalizarPedidoVenda(' + esc(JSON.stringify(id)) +
    ')">Finalizar pedido e lançar no caixa</button>');
}

async function finalizarPedidoVenda(id) {
  var terminal = $id('pfTerminal').value;
  var recebidoCampo = $id('pfRecebido');
  // Only cash takes an amount; empty counts as zero.
  var recebido = recebidoCampo.disabled ? 0 : mvLeNumero(recebidoCampo);
  if (recebido === null) return;
  var corpo = {
    deposito_id: Number($id('pfDeposito').value),
    caixa_terminal_id: terminal === '' ? null : Number(terminal),
    valor_recebido: recebido
  };
  var botao = $id('pfConfirmar');
  botao.disabled = true;
  var r;
  try {
    r = await api('/pedidos-venda/' + encodeURIComponent(id) + '/finalizar', { method: 'POST', body: JSON.stringify(corpo) });
  } catch (e) {
    // The dialog stays open with what was chosen.
    botao.disabled = false;
    alert(e.message);
    return;
  }
  closeModal();
  alert('Pedido finalizado. Venda #' + (r && r.venda_id) + ' criada.');
  await pedidosVenda();
}
