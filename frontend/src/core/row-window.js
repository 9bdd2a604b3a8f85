// Long tables draw only the rows in view and a margin around them, between
// two spacer rows that keep the scroll bar true: laying out ten thousand
// rows at once takes seconds here, and a screen with them all is slow to
// every click after. A table of a few hundred rows is drawn whole, as before.
// Printing draws every row, and the window comes back after.
var MV_JANELA_A_PARTIR = 400;  // rows from which a table is windowed
var MV_JANELA_FOLGA = 30;      // rows drawn beyond each edge of the view

// `caixa` scrolls (its height bounded by the screen's CSS) and holds the
// table whose body is `corpo`; every row is `alturaLinha` px high (fixed by
// the screen's CSS); `linhaHtml(item)` gives one whole <tr>. `topo`, when
// given, is where the box was scrolled to (a redraw keeps the user's place).
function mvJanelaDeLinhas(caixa, corpo, itens, linhaHtml, alturaLinha, topo) {
  var tabela = corpo.closest('table');
  var cabeca = tabela && tabela.tHead && tabela.tHead.rows[0];
  var janela = { caixa: caixa, corpo: corpo, itens: itens, linhaHtml: linhaHtml, altura: alturaLinha,
    colunas: cabeca ? cabeca.cells.length : 1, inicio: -1, inteira: itens.length < MV_JANELA_A_PARTIR };
  caixa._mvJanela = janela;
  caixa.classList.add('mv-janela');
  if (janela.inteira) {
    caixa.onscroll = null;
    corpo.innerHTML = itens.map(linhaHtml).join('');
    return;
  }
  caixa.onscroll = function () { mvJanelaDesenha(janela, false); };
  // The whole height first, so the box can be scrolled back to its place.
  corpo.innerHTML = mvJanelaVao(janela, itens.length);
  caixa.scrollTop = topo || 0;
  mvJanelaDesenha(janela, true);
}

function mvJanelaVao(janela, linhas) {
  return linhas > 0 ? '<tr class="mv-janela-vao" aria-hidden="true" style="height: ' + (linhas * janela.altura) +
    'px"><td colspan="' + janela.colunas + '"></td></tr>' : '';
}

// Draws the rows in view with their margin; nothing when those drawn already
// cover it (the window moves by whole margins, so small scrolls draw nothing).
function mvJanelaDesenha(janela, sempre) {
  var total = janela.itens.length;
  var visiveis = Math.ceil((janela.caixa.clientHeight || window.innerHeight) / janela.altura) + 1;
  var primeira = Math.floor(janela.caixa.scrollTop / janela.altura);
  var inicio = Math.max(0, Math.floor(primeira / MV_JANELA_FOLGA) * MV_JANELA_FOLGA - MV_JANELA_FOLGA);
  if (!sempre && inicio === janela.inicio) return;
  var fim = Math.min(total, inicio + visiveis + 3 * MV_JANELA_FOLGA);
  var html = mvJanelaVao(janela, inicio);
  for (var i = inicio; i < fim; i++) html += janela.linhaHtml(janela.itens[i]);
  janela.corpo.innerHTML = html + mvJanelaVao(janela, total - fim);
  janela.inicio = inicio;
}

// Every windowed table on screen drawn whole (for the printer), or back to
// its window.
function mvJanelasInteiras(inteiras) {
  Array.prototype.forEach.call(document.querySelectorAll('.mv-janela'), function (caixa) {
    var janela = caixa._mvJanela;
    if (!janela || janela.inteira || !janela.corpo.isConnected) return;
    if (inteiras) {
      janela.corpo.innerHTML = janela.itens.map(janela.linhaHtml).join('');
      janela.inicio = -1;
    } else {
      mvJanelaDesenha(janela, true);
    }
  });
}
window.addEventListener('beforeprint', function () { mvJanelasInteiras(true); });
window.addEventListener('afterprint', function () { mvJanelasInteiras(false); });
