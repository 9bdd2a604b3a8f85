// Cancelling an authorised invoice, from the outgoing invoices list: the
// cancellation event goes to the authoriser with the reason it requires (15
// to 255 characters) and is signed with the certificate, whose password goes
// in that one request and is never kept. The authoriser takes it only within
// its deadline; the service says so past it. A cancelled invoice frees its
// order, which can then be reopened.

var FISCAL_JUSTIFICATIVA_MIN = 15;
var FISCAL_JUSTIFICATIVA_MAX = 255;

// Asks for the reason and the password; resolves to {justificativa, senha},
// or null when the user goes back. What is missing is said in the dialog,
// which stays open.
function fiscalPedeCancelamento(numero) {
  return new Promise(function (resolve) {
    openModal('Cancelar NF-e',
      '<p class="mv-fiscal-senha-texto">Cancelamento da NF-e nº ' + esc(fiscalTexto(numero, '-')) + ' junto à SEFAZ. ' +
      'Informe a justificativa (de 15 a 255 caracteres) e a senha do certificado A1. A senha não será armazenada.</p>' +
      '<div class="field"><label for="fiscalCancJustificativa">Justificativa</label>' +
      '<textarea id="fiscalCancJustificativa" rows="3" maxlength="' + FISCAL_JUSTIFICATIVA_MAX + '"></textarea></div>' +
      '<div class="field"><label for="fiscalCancSenha">Senha do certificado</label>' +
      '<input id="fiscalCancSenha" type="password" autocomplete="new-password"></div>' +
      '<p class="mv-fiscal-canc-msg" id="fiscalCancMsg"></p>',
      '<button type="button" class="btn" id="fiscalCancVoltar">Voltar</button>' +
      '<button type="button" class="btn danger" id="fiscalCancConfirmar">Cancelar NF-e</button>');
    var janela = $id('mv-modal-v28');
    janela.querySelector('.mv-v28-modal').classList.add('mv-fiscal-senha');
    var fim = function (valor) {
      mvCloseModal();
      resolve(valor);
    };
    $id('fiscalCancVoltar').onclick = function () { fim(null); };
    var fechar = janela.querySelector('.mv-v28-x');
    if (fechar) fechar.onclick = function () { fim(null); };
    janela.addEventListener('keydown', function (event) {
      if (event.key === 'Escape') { event.preventDefault(); fim(null); }
    });
    $id('fiscalCancConfirmar').onclick = function () {
      var justificativa = $id('fiscalCancJustificativa').value.trim();
      var senha = $id('fiscalCancSenha').value;
      var falta = justificativa.length < FISCAL_JUSTIFICATIVA_MIN || justificativa.length > FISCAL_JUSTIFICATIVA_MAX
        ? 'Informe uma justificativa de 15 a 255 caracteres.'
        : (senha === '' ? 'Senha do certificado não informada.' : '');
      if (falta) {
        $id('fiscalCancMsg').textContent = falta;
        return;
      }
      fim({ justificativa: justificativa, senha: senha });
    };
    $id('fiscalCancJustificativa').focus();
  });
}

async function cancelarNFe(notaId, numero) {
  var pedido = await fiscalPedeCancelamento(numero);
  if (!pedido) return;
  if (!confirm('Cancelar a NF-e nº ' + fiscalTexto(numero, '-') + ' junto à SEFAZ? O cancelamento não pode ser ' +
      'desfeito.')) return;
  var r;
  try {
    r = (await api('/fiscal/notas/' + encodeURIComponent(notaId) + '/cancelar', {
      method: 'POST', body: JSON.stringify(pedido) })) || {};
  } catch (e) {
    alert(e.message);
    return;
  }
  if (r.cancelada === true) alert('NF-e nº ' + fiscalTexto(numero, '-') + ' cancelada.\nProtocolo: ' + fiscalTexto(r.protocolo, '-'));
  else alert('Cancelamento recusado pela SEFAZ.\n' + fiscalLinhaRejeicao(r));
  return notasFiscaisSaida('Notas Fiscais de Saída');
}
