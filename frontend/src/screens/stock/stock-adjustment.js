// The stock adjustment dialog, opened from a row of "Produtos e Estoque": one
// entry or exit of the product in one of the unit's deposits. The service
// judges the quantity (and refuses an exit above the balance); after it
// books the movement the product list is loaded again with its new balance.

var _v28AjusteProdutoId = null;   // the product the open dialog adjusts

async function ajustarProdutoV28(id) {
  var depositos;
  try {
    depositos = (await api('/depositos?unidade_id=' + encodeURIComponent(unidadeId))) || [];
  } catch (e) {
    alert(e.message);
    return;
  }
  var p = (_v28Produtos || []).find(function (x) { return String(x.id) === String(id); });
  if (!p) return;
  _v28AjusteProdutoId = p.id;
  openModal('Ajustar estoque — ' + (p.nome || ''),
    '<div class="formgrid">' +
    '<div class="field"><label for="ajDeposito">Depósito</label><select id="ajDeposito">' +
    opt(depositos, depositos.length ? depositos[0].id : null) + '</select></div>' +
    '<div class="field"><label for="ajTipo">Tipo</label><select id="ajTipo">' +
    '<option value="ENTRADA" selected>ENTRADA</option><option value="SAIDA">SAIDA</option></select></div>' +
    '<div class="field"><label for="ajQuantidade">Quantidade</label>' +
    mvCampoNumero('ajQuantidade', 1, 'quantidade') + '</div>' +
    '<div class="field span2"><label for="ajObservacao">Observação</label>' +
    '<input id="ajObservacao" type="text" value="Ajuste manual de estoque"></div></div>',
    '<button type="button" class="btn" onclick="closeModal()">Cancelar</button>' +
    '<button type="button" class="btn primary" id="ajConfirmar" onclick="salvarAjusteProdutoV28()">Confirmar ajuste</button>');
}

async function salvarAjusteProdutoV28() {
  var deposito = $id('ajDeposito'), quantidade = $id('ajQuantidade');
  if (!deposito || _v28AjusteProdutoId === null) return;
  // Empty goes as 0, which the service refuses with its message.
  var n = quantidade ? mvLeNumero(quantidade) : 0;
  if (n === null) return;
  var corpo = {
    unidade_id: unidadeId,
    deposito_id: deposito.value === '' ? null : Number(deposito.value),
    produto_id: _v28AjusteProdutoId,
    quantidade: n,
    tipo: $id('ajTipo').value,
    observacao: $id('ajObservacao').value.trim()
  };
  var feito = await mvEnviaUmaVez('ajConfirmar', function () {
    return api('/estoque/ajuste', { method: 'POST', body: JSON.stringify(corpo) });
  });
  if (!feito) return;
  closeModal();
  await prodMudou();
}
