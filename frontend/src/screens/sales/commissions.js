// "Comissões de vendedores": what each seller earned over a period, every
// figure as the service computes it; the page only adds up the commissions.
// Empty dates are sent empty, leaving the period to the service.

function abrirComissoesV28() {
  conteudo.innerHTML = head('Comissões de vendedores') +
    '<div class="toolbar mv-com-toolbar">' +
    '<label for="comBase">Base</label><select id="comBase"><option value="VENDAS" selected>VENDAS</option>' +
    '<option value="LUCRO">LUCRO</option></select>' +
    '<label class="mv-com-marca"><input id="comQuitadas" type="checkbox"> Somente vendas quitadas</label>' +
    '<label for="comDe">De</label><input id="comDe" type="date">' +
    '<label for="comAte">Até</label><input id="comAte" type="date">' +
    '<button type="button" class="btn primary" onclick="carregarComissoesV28()">Atualizar</button>' +
    '<button type="button" class="btn" onclick="imprimirRelatorio()">Imprimir relatório</button>' +
    '</div>' +
    '<div class="mv-panel" id="comPainel"></div>';
  return carregarComissoesV28();
}

// Counts the loads, so an older answer arriving late does not replace a newer one.
var _comVezV28 = 0;

async function carregarComissoesV28() {
  var painel = $id('comPainel');
  if (!painel) return;
  var vez = ++_comVezV28;
  var consulta = '/vendedores/comissoes?unidade_id=' + encodeURIComponent(unidadeId) +
    '&base=' + encodeURIComponent($id('comBase').value) +
    '&somente_quitadas=' + ($id('comQuitadas').checked ? 'true' : 'false') +
    '&data_ini=' + encodeURIComponent($id('comDe').value) +
    '&data_fim=' + encodeURIComponent($id('comAte').value);
  var linhas;
  try {
    linhas = await api(consulta);
  } catch (e) {
    // The panel may have gone with its screen meanwhile.
    if (painel.isConnected && vez === _comVezV28) painel.innerHTML = notice(e.message);
    return;
  }
  if (!painel.isConnected || vez !== _comVezV28) return;
  linhas = Array.isArray(linhas) ? linhas : [];
  // Summed in cents, so the total is not off by a floating-point remainder.
  var totalCentavos = linhas.reduce(function (s, l) {
    var n = Number(l.comissao);
    return s + (isFinite(n) ? Math.round(n * 100) : 0);
  }, 0);
  painel.innerHTML = negTable(['Vendedor', 'Vendas', 'Faturamento', 'Lucro', 'Base', '%', 'Comissão'],
    linhas.map(function (l) {
      return [esc(l.nome), esc(l.vendas), esc(moneyBR(l.faturamento)), esc(moneyBR(l.lucro)), esc(moneyBR(l.valor_base)),
        esc(vendPctV28(l.comissao_pct)), esc(moneyBR(l.comissao))];
    })) +
    '<div class="mv-com-total" id="comTotal">Total de comissões: ' + esc(moneyBR(totalCentavos / 100)) + '</div>';
}
