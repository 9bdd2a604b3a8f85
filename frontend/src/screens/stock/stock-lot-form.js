// The form of a new lot, opened from "Lotes e Validade": the unit's goods and
// deposits, the lot's code, expiry, quantity and note.

async function novoLote() {
  var produtos, depositos;
  try {
    var lidos = await Promise.all([
      api('/produtos?unidade_id=' + encodeURIComponent(unidadeId)),
      api('/depositos?unidade_id=' + encodeURIComponent(unidadeId))
    ]);
    // Services hold no stock, so they have no lots.
    produtos = (Array.isArray(lidos[0]) ? lidos[0] : []).filter(function (p) { return p.tipo_cadastro !== 'SERVICO'; });
    depositos = Array.isArray(lidos[1]) ? lidos[1] : [];
  } catch (e) {
    alert(e.message);
    return;
  }
  var opcoesProduto = produtos.map(function (p) {
    return '<option value="' + esc(p.id) + '">' + esc(p.codigo) + ' - ' + esc(p.nome) + '</option>';
  }).join('');
  openModal('Novo Lote',
    '<div class="formgrid">' +
    '<div class="field span2"><label for="nlProduto">Produto</label><select id="nlProduto">' + opcoesProduto + '</select></div>' +
    '<div class="field"><label for="nlDeposito">Depósito</label><select id="nlDeposito">' + opt(depositos) + '</select></div>' +
    '<div class="field"><label for="nlCodigo">Código do lote</label><input id="nlCodigo" type="text"></div>' +
    '<div class="field"><label for="nlValidade">Validade</label><input id="nlValidade" type="date"></div>' +
    '<div class="field"><label for="nlQuantidade">Quantidade</label>' + mvCampoNumero('nlQuantidade', 0, 'quantidade') + '</div>' +
    '<div class="field span2"><label for="nlObservacao">Observação</label><input id="nlObservacao" type="text"></div>' +
    '</div>',
    '<button type="button" class="btn" onclick="closeModal()">Cancelar</button>' +
    '<button type="button" class="btn primary" id="nlSalvar" onclick="salvarLote()">Salvar lote</button>');
}

async function salvarLote() {
  var codigo = $id('nlCodigo');
  if (!codigo) return;
  if (!codigo.value.trim()) {
    alert('Informe o código do lote.');
    return;
  }
  var quantidade = mvLeNumero('nlQuantidade');
  if (quantidade === null) return;
  var numero = function (id) { var v = $id(id).value; return v === '' ? null : Number(v); };
  var corpo = {
    unidade_id: unidadeId,
    deposito_id: numero('nlDeposito'),
    produto_id: numero('nlProduto'),
    codigo_lote: codigo.value.trim(),
    validade: $id('nlValidade').value,
    quantidade: quantidade,
    observacao: $id('nlObservacao').value
  };
  var feito = await mvEnviaUmaVez('nlSalvar', function () {
    return api('/lotes', { method: 'POST', body: JSON.stringify(corpo) });
  });
  if (!feito) return;
  closeModal();
  // The screen again with its usual filters, the new lot among the others.
  await lotes();
}
