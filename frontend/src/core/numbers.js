// Numbers typed and shown the Brazilian way, whatever the browser's language:
// "3,99" is three reais and ninety-nine cents, "1.234,56" has a thousands
// point. Every money, quantity and percentage field of the screens is a text
// field built by mvCampoNumero and read by mvLeNumero; a browser's own number
// field would take the comma of "3,99" for a thousands separator.

var MV_NUMERO_INVALIDO = 'Número inválido: use 3,99 ou 1.234,56';

// Decimals shown per kind of field: [at least, at most]. A value is never
// shown with fewer decimals than it has within its kind, so saving a form
// unchanged sends back what it was filled with.
var MV_NUMERO_CASAS = {
  moeda: [2, 2],       // amounts: cash, payments, discounts, limits
  preco: [2, 4],       // unit prices and costs, up to four decimals
  quantidade: [0, 3],  // quantities and stock levels, up to three
  inteiro: [0, 0],     // counts: instalments, days
  decimal: [0, 6]      // percentages, rates, weights and sizes
};

// A number in the Brazilian format of its kind: 1234.5 as money is
// "1.234,50", 1.5 as a quantity "1,5"; empty, missing or unreadable is "".
function mvNumeroBR(valor, tipo) {
  if (valor === null || valor === undefined || valor === '') return '';
  var n = Number(valor);
  if (!isFinite(n)) return '';
  var casas = MV_NUMERO_CASAS[tipo] || MV_NUMERO_CASAS.decimal;
  var partes = Math.abs(n).toFixed(casas[1]).split('.');
  var fracao = (partes[1] || '').replace(/0+$/, '');
  while (fracao.length < casas[0]) fracao += '0';
  var inteiro = partes[0].replace(/\B(?=(\d{3})+$)/g, '.');
  var sinal = n < 0 && /[1-9]/.test(partes.join('')) ? '-' : '';
  return sinal + inteiro + (fracao ? ',' + fracao : '');
}

// The number a text holds: null when it is empty (spaces aside), NaN when it
// is no number. The comma is the decimal mark; points group thousands in
// threes after a first group of one to three digits that is not 0
// ("1.234,56", "1.234"). Without a comma, a point followed by anything but
// such groups is a decimal point ("1234.56", "0.125", "1.5"), as many type it.
// A leading minus is read only when `negativo` allows it.
function mvNumeroDeTexto(texto, negativo) {
  var t = String(texto === null || texto === undefined ? '' : texto).trim();
  if (t === '') return null;
  var sinal = 1;
  if (negativo && t.charAt(0) === '-') {
    sinal = -1;
    t = t.slice(1);
  }
  var milhares = /^[1-9]\d{0,2}(\.\d{3})+$/;
  var normal;
  var virgula = t.split(',');
  if (virgula.length === 2) {
    if (!/^\d+$/.test(virgula[1]) || !(/^\d+$/.test(virgula[0]) || milhares.test(virgula[0]))) return NaN;
    normal = virgula[0].replace(/\./g, '') + '.' + virgula[1];
  } else if (virgula.length === 1) {
    if (milhares.test(t)) normal = t.replace(/\./g, '');
    else if (/^\d+(\.\d+)?$/.test(t)) normal = t;
    else return NaN;
  } else {
    return NaN;
  }
  var n = sinal * Number(normal);
  return n === 0 ? 0 : n;
}

// A text field for a number of a kind of MV_NUMERO_CASAS, showing `valor` in
// the Brazilian format (empty when it has none); `extra` adds attributes
// (placeholder, readonly, oninput ...). The phone's keyboard offers digits
// and the comma.
function mvCampoNumero(id, valor, tipo, extra) {
  return '<input id="' + esc(id) + '" type="text" inputmode="decimal" autocomplete="off" class="mv-numero" value="' +
    esc(mvNumeroBR(valor, tipo)) + '"' + (extra || '') + '>';
}

// Puts a number into a field built by mvCampoNumero, in its format.
function mvPoeNumero(idOuCampo, valor, tipo) {
  var campo = typeof idOuCampo === 'string' ? $id(idOuCampo) : idOuCampo;
  if (campo) campo.value = mvNumeroBR(valor, tipo);
}

// Reads a number field (its id or the element). Gives its number; for an
// empty field, `opcoes.vazio` (0 unless given: each screen keeps its meaning
// of empty); for a text that is no number, null, with the field marked and
// MV_NUMERO_INVALIDO shown beside it, so that the caller sends nothing.
// `opcoes.silencioso` reads without marking, for totals redrawn as the user
// types. A minus sign is read: the screens (or the service) refuse a negative
// amount with their own message, as they always did.
function mvLeNumero(idOuCampo, opcoes) {
  opcoes = opcoes || {};
  var vazio = Object.prototype.hasOwnProperty.call(opcoes, 'vazio') ? opcoes.vazio : 0;
  var campo = typeof idOuCampo === 'string' ? $id(idOuCampo) : idOuCampo;
  if (!campo) return vazio;
  var n = mvNumeroDeTexto(campo.value, true);
  if (n !== null && isNaN(n)) {
    if (!opcoes.silencioso) mvMarcaNumero(campo);
    return null;
  }
  if (!opcoes.silencioso) mvDesmarcaNumero(campo);
  return n === null ? vazio : n;
}

function mvMarcaNumero(campo) {
  var msgId = campo.id + '_invalido';
  var msg = $id(msgId);
  if (!msg) {
    msg = document.createElement('div');
    msg.id = msgId;
    msg.className = 'mv-numero-msg';
    msg.setAttribute('role', 'alert');
    campo.insertAdjacentElement('afterend', msg);
  }
  msg.textContent = MV_NUMERO_INVALIDO;
  campo.classList.add('mv-numero-invalido');
  campo.setAttribute('aria-invalid', 'true');
  campo.setAttribute('aria-describedby', msgId);
  // The first field refused in a reading keeps the cursor.
  var ativo = document.activeElement;
  if (!(ativo && ativo !== campo && ativo.classList && ativo.classList.contains('mv-numero-invalido'))) campo.focus();
}

function mvDesmarcaNumero(campo) {
  var msg = $id(campo.id + '_invalido');
  if (msg) msg.remove();
  campo.classList.remove('mv-numero-invalido');
  campo.removeAttribute('aria-invalid');
  campo.removeAttribute('aria-describedby');
}

// The first field marked as refused inside `dentro` (an element or its id;
// the whole page when omitted), or null: after a form's numbers are read,
// whether one was refused. A form of tabs gives `abas`, { prefixo, mostra }:
// the field's panel (id `prefixo` + its key) is shown with `mostra(key)` and
// the field gets the cursor, so the message is seen whatever tab was open.
function mvCampoRecusado(dentro, abas) {
  var raiz = typeof dentro === 'string' ? $id(dentro) : (dentro || document);
  var campo = raiz ? raiz.querySelector('.mv-numero-invalido') : null;
  if (campo && abas) {
    var painel = campo.closest('[id^="' + abas.prefixo + '"]');
    if (painel) abas.mostra(painel.id.slice(abas.prefixo.length));
    campo.focus();
  }
  return campo;
}

// Typing into a marked field takes its mark away; the next reading judges again.
document.addEventListener('input', function (event) {
  var campo = event.target;
  if (campo && campo.classList && campo.classList.contains('mv-numero-invalido')) mvDesmarcaNumero(campo);
});
