// "Vendedores": the sellers of the selected unit and those of every unit,
// active or not, with their commercial terms. The service applies the terms
// (discount, sales on account) and computes the commissions.

registrarTela({ funcao: 'vendedores', titulo: 'Vendedores', chaves: { vendedores: 'clientes_ver' } });

var _v28Vendedores = []; // the sellers last listed; the form takes its record from here

// The sellers a selling screen or a client's form offers: the list answers
// inactive ones too, for this screen's "Ativo" column; the offer is that of
// every link (`ativosOferecidos`).
function vendedoresOferecidos(vendedores, atual, nomeAtual) {
  return ativosOferecidos(vendedores, atual, nomeAtual);
}

// A percentage with two decimals and a point, as "2.50%".
function vendPctV28(v) {
  var n = Number(v);
  return (isFinite(n) ? n : 0).toFixed(2) + '%';
}

// The screen is always titled "Vendedores", whatever the menu passes.
async function vendedores() {
  var vez = mvTelaVez;
  var lista;
  try {
    lista = await api('/vendedores?unidade_id=' + encodeURIComponent(unidadeId));
  } catch (e) {
    if (vez === mvTelaVez) conteudo.innerHTML = head('Vendedores') + notice(e.message);
    return;
  }
  if (vez !== mvTelaVez) return;
  _v28Vendedores = Array.isArray(lista) ? lista : [];
  var linhas = _v28Vendedores.map(function (v) {
    return [esc(v.id), esc(v.nome), esc(v.unidade_nome || v.unidade || 'Todas / Geral'), esc(v.telefone || v.celular),
      esc(vendPctV28(v.comissao_pct)), esc(vendPctV28(v.desconto_max_pct)), esc(moneyBR(v.limite_venda_prazo)),
      esc(moneyBR(v.meta_mensal)), v.ativo === false ? 'NÃO' : 'SIM',
      '<button type="button" class="btn" onclick="vendedorFormV28(' + esc(JSON.stringify(v.id)) + ')">Editar</button>'];
  });
  conteudo.innerHTML = head('Vendedores') +
    '<p class="mv-vend-intro">Cadastro comercial para vínculo com clientes e comissões.</p>' +
    '<div class="toolbar">' +
    '<button type="button" class="btn primary" onclick="vendedorFormV28()">Novo vendedor</button>' +
    '<button type="button" class="btn" onclick="abrirComissoesV28()">Comissões</button>' +
    '<button type="button" class="btn" onclick="imprimirRelatorio()">Imprimir lista</button>' +
    '</div>' +
    '<div id="vendLista">' +
    negTable(['ID', 'Nome', 'Unidade', 'Telefone', 'Comissão', 'Desconto máx.', 'Limite prazo', 'Meta mensal', 'Ativo',
      'Ações'], linhas) + '</div>';
}
