// What the fiscal screens share: how a certificate's holder and dates are
// shown, the environment an emission speaks of, and the lines that report an
// authorisation or a rejection.

// The holder's name in a certificate subject ("CN=LOJA X:12345678000199,
// OU=..., O=ICP-Brasil"): the first CN attribute that starts the subject or
// directly follows a comma, up to the next comma. Attributes whose name merely
// ends in "cn" do not count, nor a "CN=" inside another attribute's value.
function certTitular(subject) {
  var texto = subject === null || subject === undefined ? '' : String(subject);
  if (texto === '') return '-';
  var partes = texto.split(',');
  for (var i = 0; i < partes.length; i++) {
    if (partes[i].slice(0, 3).toUpperCase() === 'CN=') return partes[i].slice(3);
  }
  return texto;
}

// A fiscal date ("2026-03-31T23:59:59", "2026-03-31") as "31/03/2026": the
// date part is taken as written, never moved between time zones, since the
// certificate's end of validity is the day printed on it.
function formatDataFiscal(data) {
  var texto = data === null || data === undefined ? '' : String(data);
  if (texto === '') return '-';
  var partes = texto.slice(0, 10).split('-');
  if (partes.length !== 3) return texto;
  return partes[2] + '/' + partes[1] + '/' + partes[0];
}

// The environment of the fiscal configuration: production only when it says
// so; absent or anything else is the test environment.
function fiscalEmProducao(config) {
  return String((config && config.ambiente) || 'HOMOLOGACAO').toUpperCase() === 'PRODUCAO';
}

// A value of an answer as text; missing values are empty, or `vazio`.
function fiscalTexto(valor, vazio) {
  var texto = valor === null || valor === undefined ? '' : String(valor);
  return texto === '' && vazio !== undefined ? vazio : texto;
}

// The protocol and the access key of an authorised invoice, one per line.
function fiscalLinhasAutorizacao(resposta) {
  return 'Protocolo: ' + fiscalTexto(resposta.protocolo, '-') + '\nChave: ' + fiscalTexto(resposta.chave, '-');
}

// The authoriser's status and message of a rejected invoice.
function fiscalLinhaRejeicao(resposta) {
  return fiscalTexto(resposta.cStat) + ' - ' + fiscalTexto(resposta.mensagem);
}

// The certificate password typed in the fiscal settings ('' when the field is
// not on screen).
function fiscalSenhaDigitada() {
  var campo = $id('fiscalCertSenha');
  return campo ? campo.value : '';
}

function fiscalLimpaSenha() {
  var campo = $id('fiscalCertSenha');
  if (campo) campo.value = '';
}

// Transmits the order's invoice with the certificate password, which goes in
// this request alone; the service's answer, an empty object when it has none.
async function fiscalTransmite(pedidoId, senha) {
  return (await api('/fiscal/pedidos/' + encodeURIComponent(pedidoId) + '/emitir', {
    method: 'POST', body: JSON.stringify({ senha: senha }) })) || {};
}
