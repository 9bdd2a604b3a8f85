// The fiscal section's homologation test box: the order the service proposes
// for a test emission, and that emission. The test's password comes from the
// certificate card's field, which is emptied before the request leaves.

async function carregarCandidatoFiscal() {
  if (!$id('fiscalHomologacao')) return;
  var html;
  try {
    var c = (await api('/fiscal/homologacao/candidato')) || {};
    if (c.pronto === true) {
      var args = [c.pedido_id, c.numero, c.serie].map(function (v) { return JSON.stringify(v === undefined ? null : v); });
      html = '<div class="mv-fiscal-teste">' +
        '<h4>Teste de homologação pronto</h4>' +
        '<p>' + esc('Pedido-base #' + fiscalTexto(c.pedido_id) + ' · NF-e ' + fiscalTexto(c.numero) + ' série ' +
          fiscalTexto(c.serie) + ' · ' + moneyBR(c.valor) + '.') + '</p>' +
        '<p class="mv-fiscal-nota">A pré-validação e o XML foram gerados sem consumir a numeração. Para transmitir, ' +
        'digite a senha do A1 no campo acima e clique no botão.</p>' +
        '<button type="button" class="btn primary" id="fiscalTesteTransmitir" onclick="' +
        esc('executarTesteNFeHomologacao(' + args.join(', ') + ')') + '">Transmitir NF-e de teste</button>' +
        '</div>';
    } else {
      html = '<div class="notice"><b>Teste de homologação:</b> ' +
        esc(fiscalTexto(c.motivo, 'Ainda não há pedido fiscalmente pronto.')) + '</div>';
    }
  } catch (e) {
    html = notice('Não foi possível verificar o candidato de homologação: ' + e.message);
  }
  // Filled only while the fiscal section is still on screen.
  var caixa = $id('fiscalHomologacao');
  if (caixa) caixa.innerHTML = html;
}

async function executarTesteNFeHomologacao(pedidoId, numero, serie) {
  if (fiscalSenhaDigitada() === '') {
    alert('Digite a senha do certificado A1 no campo acima. Ela não será armazenada.');
    return;
  }
  if (!confirm('Transmitir a NF-e ' + fiscalTexto(numero) + ' série ' + fiscalTexto(serie) +
      ' para HOMOLOGAÇÃO? Esta nota de teste não tem validade fiscal.')) return;
  // Taken from the field at once: the password is never left on screen while
  // the invoice is transmitted.
  var senha = fiscalSenhaDigitada();
  fiscalLimpaSenha();
  var botao = $id('fiscalTesteTransmitir');
  if (botao) botao.disabled = true;
  var r;
  try {
    r = await fiscalTransmite(pedidoId, senha);
  } catch (e) {
    alert(e.message);
    await carregarCandidatoFiscal();
    return;
  }
  if (r.autorizada === true) {
    alert('NF-e ' + fiscalTexto(r.numero) + ' AUTORIZADA em homologação.\n' + fiscalLinhasAutorizacao(r));
  } else {
    alert('NF-e rejeitada.\n' + fiscalLinhaRejeicao(r));
  }
  // Production may be available now, and the certificate's status is read anew.
  await fiscalRedesenha();
}
