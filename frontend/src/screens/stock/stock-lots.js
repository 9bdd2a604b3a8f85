// "Lotes e Validade": the unit's lots with their expiry class, which the
// service works out against the alert days of each load; a lot selected by a
// click (kept across reloads) can be deleted. The form of a new lot is in
// stock-lot-form.js.

registrarTela({ funcao: 'lotes', titulo: 'Lotes e Validade', chaves: { lotes: 'produtos_ver', controllotes: 'produtos_ver' } });

// The lots of the last load and the id of the selected one.
var _lotesV28 = [];
var _loteSel = null;

var LV_SITUACOES = ['TODOS', 'VENCIDO', 'A VENCER', 'OK', 'SEM VALIDADE'];
var LV_DIAS_PADRAO = 30;

async function lotes() {
  await svAbreTela('Lotes e Validade', 'Controle de lotes, vencimentos e alertas de validade.', function (depositos) {
    var meio = '<select id="lvSituacao">' + LV_SITUACOES.map(function (s) {
      return '<option value="' + esc(s) + '">' + esc(s) + '</option>';
    }).join('') + '</select>' +
      '<label class="sv-dias-label" for="lvDias">Alerta dias</label>' +
      mvCampoNumero('lvDias', LV_DIAS_PADRAO, 'inteiro', ' style="width:85px"');
    var botoes = '<button type="button" class="btn" onclick="novoLote()">Novo lote</button>' +
      '<button type="button" class="btn" onclick="excluirLoteV28()">Excluir lote</button>';
    return svToolbar('Buscar produto, código ou lote', depositos, meio, 'carregarLotesV28()', botoes);
  }, lvCarrega);
}

async function carregarLotesV28() {
  await svRecarrega(lvCarrega);
}

// An emptied "Alerta dias" means the usual 30 days; a typed 0 stays 0. A text
// that is no number is marked on its field and nothing is asked.
async function lvCarrega() {
  var dias = mvLeNumero('lvDias', { vazio: LV_DIAS_PADRAO });
  if (dias === null) return;
  var situacao = $id('lvSituacao');
  var resposta = await svLe(svCaminho('/lotes-v28', '&situacao=' + encodeURIComponent(situacao ? situacao.value : 'TODOS') +
    '&dias_alerta=' + encodeURIComponent(dias)));
  if (resposta === null) return;
  _lotesV28 = Array.isArray(resposta) ? resposta : [];
  carregarLotesV28Render();
}

// Draws the lots kept from the last load, without asking the service.
function carregarLotesV28Render() {
  var vencidos = 0, aVencer = 0;
  _lotesV28.forEach(function (l) {
    if (l.situacao === 'VENCIDO') vencidos++;
    if (l.situacao === 'A VENCER') aVencer++;
  });
  svMostra('lotes', ['', 'ID', 'Produto', 'Código', 'Lote', 'Validade', 'Qtd.', 'Depósito', 'Situação'],
    _lotesV28, lvLinhaHtml,
    _lotesV28.length + ' lote(s) | ' + vencidos + ' vencido(s) | ' + aVencer + ' a vencer');
}

function lvLinhaHtml(l) {
  var sel = _loteSel !== null && String(l.id) === String(_loteSel);
  return svCelulas([sel ? '●' : '○', esc(l.id), esc(l.produto), esc(l.codigo), esc(l.codigo_lote),
    esc(mvDataBR(l.validade)), esc(svQtd(l.quantidade)), esc(l.deposito), esc(l.situacao)],
    ' class="sv-lote-linha' + (sel ? ' sv-lote-sel' : '') + '" data-lote="' + esc(l.id) +
      '" onclick="lvSeleciona(this.getAttribute(\'data-lote\'))"');
}

function lvSeleciona(id) {
  _loteSel = Number(id);
  carregarLotesV28Render();
}

// Only a lot the list shows can be deleted: a selection kept from a load that
// listed it is not one the user can see now.
async function excluirLoteV28() {
  var lote = _lotesV28.find(function (l) { return _loteSel !== null && String(l.id) === String(_loteSel); });
  if (!lote) {
    alert('Selecione um lote.');
    return;
  }
  if (!confirm('Excluir o lote selecionado?')) return;
  try {
    await api('/lotes-v28/' + encodeURIComponent(lote.id), { method: 'DELETE' });
  } catch (e) {
    alert(e.message);
    return;
  }
  _loteSel = null;
  await carregarLotesV28();
}
