// The unit's cash shifts, newest first as the service gives them.

registrarTela({ funcao: 'historicoCaixas', titulo: 'Histórico de Caixas', chaves: { histcaixa: 'caixa_ver' } });

async function historicoCaixas(titulo) {
  titulo = titulo || 'Histórico de Caixas';
  var lista;
  try {
    lista = await api('/caixas/historico?unidade_id=' + encodeURIComponent(unidadeId) + '&limite=2000');
  } catch (e) {
    // Say why the list is missing rather than leave the previous screen up.
    conteudo.innerHTML = head(titulo) + notice(e.message);
    return;
  }
  var linhas = (Array.isArray(lista) ? lista : []).slice(0, 2000).map(function (c) {
    return [esc(c.id), esc(mvDataHoraBR(c.aberto_em)), esc(mvDataHoraBR(c.fechado_em)), esc(moneyBR(c.valor_abertura)),
      esc(moneyBR(c.valor_fechamento)), esc(moneyBR(c.total_vendas)), esc(moneyBR(c.dinheiro)), esc(moneyBR(c.pix)),
      esc(moneyBR(c.cartao)), esc(moneyBR(c.prazo)), esc(c.status), esc(c.usuario)];
  });
  conteudo.innerHTML = head(titulo) +
    '<div class="toolbar"><button type="button" class="btn" onclick="historicoCaixas()">Atualizar</button>' +
    '<button type="button" class="btn primary" onclick="imprimirRelatorio()">Imprimir relatório</button></div>' +
    negTable(['Caixa', 'Abertura', 'Fechamento', 'Inicial', 'Final', 'Vendas', 'Dinheiro', 'PIX', 'Cartão', 'Prazo',
      'Status', 'Usuário'], linhas);
}
