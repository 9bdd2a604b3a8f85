// "Estoque Crítico": the goods the service finds at or below their minimum in
// the unit (or one deposit), with what is missing to reach it.

registrarTela({ funcao: 'estoqueCritico', titulo: 'Estoque Crítico', chaves: { critico: 'produtos_ver' } });

async function estoqueCritico() {
  await svAbreTela('Estoque Crítico', '', function (depositos) {
    return svToolbar('Buscar produto ou código', depositos, '', 'carregarCriticoV28()', '');
  }, ecCarrega);
}

async function carregarCriticoV28() {
  await svRecarrega(ecCarrega);
}

async function ecCarrega() {
  var resposta = await svLe(svCaminho('/estoque-v28/critico', ''));
  if (resposta === null) return;
  var linhas = resposta && Array.isArray(resposta.linhas) ? resposta.linhas : [];
  svMostra('critico', ['ID', 'Código', 'Produto', 'Estoque', 'Mínimo', 'Falta p/ mínimo', 'Custo', 'Preço'],
    linhas, ecLinhaHtml,
    linhas.length + ' produto(s) crítico(s) | Patrimônio a custo: ' + moneyBR(resposta && resposta.patrimonio_custo));
}

// What is missing to reach the minimum, never below zero, to the thousandth
// (5 - 4.9 is 0.1, not 0.09999999999999964).
function ecFalta(minimo, saldo) {
  var falta = Number(svQtd(minimo)) - Number(svQtd(saldo));
  return falta > 0 ? String(Math.round(falta * 1000) / 1000) : '0';
}

function ecLinhaHtml(p) {
  return svCelulas([esc(p.id), esc(p.codigo), esc(p.nome), esc(svQtd(p.quantidade)), esc(svQtd(p.estoque_minimo)),
    esc(ecFalta(p.estoque_minimo, p.quantidade)), esc(moneyBR(p.custo)), esc(moneyBR(p.preco))]);
}
