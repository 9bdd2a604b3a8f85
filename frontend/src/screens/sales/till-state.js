// Whether the point of sale's tills are open. Where the shop requires an
// open till to sell, the service refuses a sale at a closed one; the screen
// says so as it opens, before a basket is rung up, and offers the cash
// register to a user who may open it. Read after the screen is drawn, so an
// unreachable service (a sale kept offline is never refused for its till)
// only leaves the notice out.

var _pdvCaixasAbertos = null;  // terminal id (as text) → true when its shift is open; null: not known

async function pdvLeCaixas() {
  _pdvCaixasAbertos = null;
  var vez = mvTelaVez;
  var terminais = _pdvTerms.slice();
  var resumos;
  try {
    resumos = await Promise.all(terminais.map(function (t) {
      return api('/caixa/status?unidade_id=' + encodeURIComponent(unidadeId) +
        '&caixa_terminal_id=' + encodeURIComponent(t.id));
    }));
  } catch (e) {
    return;
  }
  if (vez !== mvTelaVez) return;
  var abertos = {};
  var exige = false;
  resumos.forEach(function (r, i) {
    if (r && r.status === 'ABERTO') abertos[String(terminais[i].id)] = true;
    if (r && r.exige_caixa_aberto === true) exige = true;
  });
  _pdvCaixasAbertos = abertos;
  var aviso = $id('pdvCaixaAviso');
  if (!aviso) return;
  aviso.innerHTML = exige && !Object.keys(abertos).length ? pdvAvisoCaixaFechado(terminais) : '';
  // Step 3 drawn meanwhile: its till list now starts at an open one.
  var lista = $id('pdvTerm');
  var padrao = pdvCaixaPadrao();
  if (lista && padrao !== null) lista.value = String(padrao);
}

function pdvAvisoCaixaFechado(terminais) {
  var texto = !terminais.length ? 'Esta loja não tem caixa cadastrado e exige caixa aberto para vender.'
    : terminais.length === 1 ? (terminais[0].nome || 'O caixa') + ' está fechado. Abra o caixa antes de vender.'
      : 'Todos os caixas desta loja estão fechados. Abra um caixa antes de vender.';
  var botao = terminais.length && v28CanKey('caixa') && (isAdmin() || perms.caixa_abrir === true)
    ? ' <button type="button" class="btn primary" onclick="abrir(\'caixa\')">Abrir caixa</button>' : '';
  return '<div class="notice mv-pdv-caixa-fechado" role="alert"><b>' + esc(texto) + '</b>' + botao + '</div>';
}

// The till step 3 offers first: the first open one, else the first one.
function pdvCaixaPadrao() {
  var abertos = _pdvCaixasAbertos || {};
  var aberto = _pdvTerms.find(function (t) { return abertos[String(t.id)]; });
  if (aberto) return aberto.id;
  return _pdvTerms.length ? _pdvTerms[0].id : null;
}
