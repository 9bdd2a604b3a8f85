// Issuing the invoice of a finalised sales order, or of a sale through the
// order that stands for it. The service checks the order (the preflight),
// takes the number and transmits; the page asks for the certificate password,
// which goes in the emission request alone and is never kept.

// Asks for the certificate password in a small dialog: resolves to the text
// typed (maybe empty) on "Confirmar" or Enter, or null on "Cancelar", the
// window's × or Escape.
function fiscalPedeSenha(texto) {
  return new Promise(function (resolve) {
    openModal('Certificado digital A1',
      '<p class="mv-fiscal-senha-texto">' + esc(texto) + '</p>' +
      '<div class="field"><label for="fiscalSenhaEmissao">Senha do certificado</label>' +
      '<input id="fiscalSenhaEmissao" type="password" autocomplete="new-password"></div>',
      '<button type="button" class="btn" id="fiscalSenhaCancelar">Cancelar</button>' +
      '<button type="button" class="btn primary" id="fiscalSenhaConfirmar">Confirmar</button>');
    var campo = $id('fiscalSenhaEmissao');
    var janela = $id('mv-modal-v28');
    janela.querySelector('.mv-v28-modal').classList.add('mv-fiscal-senha');
    var fim = function (valor) {
      mvCloseModal();
      resolve(valor);
    };
    $id('fiscalSenhaConfirmar').onclick = function () { fim(campo.value); };
    $id('fiscalSenhaCancelar').onclick = function () { fim(null); };
    var fechar = janela.querySelector('.mv-v28-x');
    if (fechar) fechar.onclick = function () { fim(null); };
    janela.addEventListener('keydown', function (event) {
      if (event.key === 'Enter' && event.target === campo) { event.preventDefault(); fim(campo.value); }
      if (event.key === 'Escape') { event.preventDefault(); fim(null); }
    });
    campo.focus();
  });
}

async function emitirNFePedido(pedidoId) {
  var producao, preflight;
  try {
    producao = fiscalEmProducao((await api('/fiscal/config')) || {});
    preflight = (await api('/fiscal/pedidos/' + encodeURIComponent(pedidoId) + '/preflight')) || {};
  } catch (e) {
    alert(e.message);
    return;
  }
  if (preflight.ok !== true) {
    var erros = Array.isArray(preflight.erros) ? preflight.erros : [];
    alert('NF-e ainda bloqueada:\n\n' + erros.join('\n'));
    return;
  }
  var senha = await fiscalPedeSenha('Informe a senha do certificado A1 para assinar e transmitir esta NF-e em ' +
    (producao ? 'PRODUÇÃO' : 'HOMOLOGAÇÃO') + '. A senha não será armazenada.');
  if (senha === null) return;
  if (senha === '') {
    alert('Senha do certificado não informada.');
    return;
  }
  var aviso = producao ? 'ATENÇÃO: esta emissão terá validade fiscal e será enviada para PRODUÇÃO.'
    : 'Esta é uma emissão de HOMOLOGAÇÃO, sem valor fiscal.';
  if (!confirm(aviso + '\n\nTransmitir a NF-e nº ' + fiscalTexto(preflight.proximo_numero) + ' série ' +
      fiscalTexto(preflight.serie) + ' agora?')) return;
  var r;
  try {
    r = await fiscalTransmite(pedidoId, senha);
  } catch (e) {
    alert(e.message);
    return;
  }
  if (r.autorizada === true) {
    alert('NF-e ' + fiscalTexto(r.numero) + ' AUTORIZADA em ' + (producao ? 'produção' : 'homologação') + '.\n' +
      fiscalLinhasAutorizacao(r));
    return abrir('nfeout', 'Notas Fiscais de Saída');
  }
  alert('NF-e rejeitada pela SEFAZ.\n' + fiscalLinhaRejeicao(r));
}

async function emitirNFeVenda(vendaId) {
  var r;
  try {
    r = (await api('/fiscal/vendas/' + encodeURIComponent(vendaId) + '/preparar-pedido', { method: 'POST' })) || {};
  } catch (e) {
    alert(e.message);
    return;
  }
  return emitirNFePedido(r.pedido_id);
}
