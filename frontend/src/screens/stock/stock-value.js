// "Patrimônio em Estoque": the stock valued at cost and at sale price, with
// the potential gross margin summed by the page over the rows shown.

registrarTela({ funcao: 'patrimonio', titulo: 'Patrimônio em Estoque', chaves: { patrimonio: 'produtos_ver' } });

async function patrimonio() {
  await svAbreTela('Patrimônio em Estoque', 'Valoração detalhada do estoque atual.', function (depositos) {
    return svToolbar('Buscar produto ou código', depositos, '', 'carregarPatrimonioV28()', '');
  }, pvCarrega);
}

async function carregarPatrimonioV28() {
  await svRecarrega(pvCarrega);
}

// Sums in cents, so that thousands of rows add up exactly.
function pvCentavos(valor) {
  var n = Number(valor);
  return isFinite(n) ? Math.round(n * 100) : 0;
}

async function pvCarrega() {
  var resposta = await svLe(svCaminho('/patrimonio-v28', ''));
  if (resposta === null) return;
  var linhas = Array.isArray(resposta) ? resposta : [];
  var custo = 0, venda = 0;
  linhas.forEach(function (r) { custo += pvCentavos(r.valor_custo); venda += pvCentavos(r.valor_venda); });
  svMostra('patrimonio', ['Código', 'Produto', 'Qtd.', 'Custo', 'Preço', 'Valor a custo', 'Valor a venda'],
    linhas, pvLinhaHtml,
    'Patrimônio a custo: ' + moneyBR(custo / 100) + ' | Potencial a venda: ' + moneyBR(venda / 100) +
      ' | Margem bruta potencial: ' + moneyBR((venda - custo) / 100), 'sv-resumo-direita');
}

function pvLinhaHtml(r) {
  return svCelulas([esc(r.codigo), esc(r.nome), esc(svQtd(r.quantidade)), esc(moneyBR(r.custo)), esc(moneyBR(r.preco)),
    esc(moneyBR(r.valor_custo)), esc(moneyBR(r.valor_venda))]);
}
