// Small helpers every screen builds its HTML with.

// Text made safe for HTML text and attribute values.
function esc(value) {
  if (value === null || value === undefined) return '';
  return String(value)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

var MV_MONEY = new Intl.NumberFormat('pt-BR', { style: 'currency', currency: 'BRL' });

// An amount in reais; missing, empty or unreadable values count as zero so a
// screen never shows "R$ NaN".
function moneyBR(value) {
  var n = (value === null || value === undefined || value === '') ? 0 : Number(value);
  if (!isFinite(n)) n = 0;
  return MV_MONEY.format(n);
}

var MV_QTD = new Intl.NumberFormat('pt-BR', { maximumFractionDigits: 3 });

// A quantity in the Brazilian number format, up to three decimals.
function qtdBR(value) {
  var n = Number(value);
  return MV_QTD.format(isFinite(n) ? n : 0);
}

// The <option> elements of a selection list.
function opt(list, selected, emptyLabel) {
  var html = '';
  if (emptyLabel !== undefined && emptyLabel !== null) html += '<option value="">' + esc(emptyLabel) + '</option>';
  (list || []).forEach(function (r) {
    var label = r.nome || r.razao_social || r.descricao || r.usuario || ('ID ' + r.id);
    var isSel = selected !== undefined && selected !== null && String(r.id) === String(selected);
    html += '<option value="' + esc(r.id) + '"' + (isSel ? ' selected' : '') + '>' + esc(label) + '</option>';
  });
  return html;
}

// The records a form's selection list offers for a link (a client, a
// supplier, a seller, a product): the active ones, and the record's own
// (`atual`, its id) even when deactivated since, labelled `nomeAtual` when
// the list left it out, so that saving the record never drops the link
// unseen (the service keeps a link the record already has, and refuses a
// new one to an inactive record).
function ativosOferecidos(lista, atual, nomeAtual) {
  var temAtual = atual !== null && atual !== undefined && atual !== '';
  var proprio = function (r) { return temAtual && String(r.id) === String(atual); };
  var oferecidos = (Array.isArray(lista) ? lista : []).filter(function (r) {
    return r && (r.ativo !== false || proprio(r));
  });
  if (temAtual && !oferecidos.some(proprio)) oferecidos.push({ id: atual, nome: nomeAtual || '', ativo: false });
  return oferecidos;
}

// A text as searches compare it: lower case and without accents, so "cafe"
// finds "Café" and "ACAO" finds "Ação" (the service folds its searches the
// same way). Decomposed, the marks come apart from their letters and go.
function mvDobra(texto) {
  return String(texto == null ? '' : texto).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

// The title bar of a screen, with the selected unit on the right.
function head(titulo) {
  var unit = (unidades || []).find(function (u) { return u.id == unidadeId; });
  return '<div class="titlebar"><h1>' + esc(titulo) + '</h1>' +
    '<div class="titleunit">Unidade: ' + (unit ? esc(unit.nome) : '') + '</div></div>';
}

// A notice block (empty states and load failures).
function notice(message) {
  return '<div class="notice">' + esc(message) + '</div>';
}

function imprimirRelatorio() {
  window.print();
}

// A new identifier for an operation the service must record only once.
function mvNovoId() {
  if (window.crypto && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return 'mv-' + Date.now() + '-' + Math.random().toString(16).slice(2);
}

// Sends a form's request with its button held off meanwhile, so a double
// click cannot send it twice. A failure gives the button back and shows the
// service's message; answers whether the request succeeded.
async function mvEnviaUmaVez(botaoId, envio) {
  var botao = $id(botaoId);
  if (botao) botao.disabled = true;
  try {
    await envio();
    return true;
  } catch (e) {
    if (botao) botao.disabled = false;
    alert(e.message);
    return false;
  }
}
