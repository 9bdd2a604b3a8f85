// abrir(): from a menu key to its screen. The service refuses what the user
// may not do, so abrir itself opens whatever it is asked to.

// Key → screen function name. `financeiro` also gets the key; `dashboard` no
// title.
var MV_TELAS = {
  dashboard: 'dashboard', business: 'centralNegocios', produtos: 'produtos', clientes: 'clientes',
  vendedores: 'vendedores', fornecedores: 'fornecedores', empresa: 'empresa', usuarios: 'usuarios',
  estoque: 'estoque', financeiro: 'financeiro', pagar: 'financeiro', receber: 'financeiro', vencidas: 'financeiro',
  formas: 'configuracoes', config: 'configuracoes', relcad: 'relatorios', pedidos: 'pedidosVenda',
  nfeout: 'notasFiscaisSaida', orcamentos: 'orcamentos', pdv: 'pdv', caixa: 'caixa', histcaixa: 'historicoCaixas',
  relvendas: 'relatorios', tabela: 'tabelaPrecos', nfeentrada: 'nfeEntradaTela', pedcompra: 'pedidosCompra',
  compras: 'compras', histcompras: 'compras', relestoque: 'relatorios', inventario: 'inventario',
  critico: 'estoqueCritico', lotes: 'lotes', patrimonio: 'patrimonio', controllotes: 'lotes',
  transferencia: 'transferencias', fluxo: 'fluxoCaixa', relfinanceiro: 'relatorios',
  centralconfig: 'centralConfiguracoes', estrutura: 'estrutura', diagnostico: 'diagnostico', atividades: 'atividades',
  backupseg: 'backupTela', backup: 'backupTela', resetdados: 'resetDadosEmpresaTela'
};

function mostrarFalhaTela(err) {
  conteudo.innerHTML = notice(err && err.message ? err.message : String(err));
}

// Counts the screens opened, so that a screen that fails after another one
// was opened does not wipe that one out.
var mvTelaVez = 0;

// Calls the key's screen function; a failure while it starts (also a screen
// not present in this version) becomes a notice in the content area.
function abrirTela(key, titulo) {
  var vez = ++mvTelaVez;
  try {
    var name = Object.prototype.hasOwnProperty.call(MV_TELAS, key) ? MV_TELAS[key] : '';
    if (!name) throw new Error('Módulo não mapeado: ' + titulo);
    var fn = window[name];
    if (typeof fn !== 'function') throw new Error('Esta tela ainda não está disponível nesta versão: ' + titulo);
    var result = key === 'dashboard' ? fn() : name === 'financeiro' ? fn(titulo, key) : fn(titulo);
    if (result && typeof result.then === 'function') {
      return result.catch(function (err) {
        if (vez === mvTelaVez) mostrarFalhaTela(err);
      });
    }
    return result;
  } catch (err) {
    mostrarFalhaTela(err);
  }
}

function abrir(key, titulo) {
  fechaMenus();
  localStorage.setItem('mv_last_view', JSON.stringify({ k: key, titulo: titulo }));
  return abrirTela(key, titulo);
}

// Runs a global action that a later version may bring (an invoice from a
// sale, say); until then the user is told instead of nothing happening.
function mvAcao(nome) {
  var fn = window[nome];
  if (typeof fn !== 'function') {
    alert('Esta função ainda não está disponível nesta versão.');
    return;
  }
  return fn.apply(null, Array.prototype.slice.call(arguments, 1));
}
