// The menu bar: six top items, each a panel of columns of links. A link's key
// names the screen (screen-registry.js); the user's permissions decide which
// links show. A key may sit under several items, each time with its own label,
// which is also the title its screen is given.

var menu = [
  { nome: 'Negócios', colunas: [
    { titulo: 'Central de Negócios', links: [['Abrir Central de Negócios', 'business']] }] },
  { nome: 'Cadastros', colunas: [
    { titulo: 'Cadastros', links: [['Produtos', 'produtos'], ['Clientes', 'clientes'], ['Vendedores', 'vendedores'],
      ['Fornecedores', 'fornecedores'], ['Empresa', 'empresa'], ['Usuários / Funcionários', 'usuarios']] },
    { titulo: 'Ferramentas', links: [['Movimentações de estoque', 'estoque'], ['Contas financeiras', 'financeiro'],
      ['Formas de pagamento', 'formas'], ['Configurações gerais', 'config'], ['Relatórios de Cadastros', 'relcad']] }] },
  { nome: 'Vendas', colunas: [
    { titulo: 'Gestão', links: [['Pedidos de Venda', 'pedidos'], ['Notas Fiscais de Saída', 'nfeout'],
      ['Orçamentos', 'orcamentos'], ['Frente de Caixa', 'pdv'], ['Caixa', 'caixa'], ['Histórico de caixas', 'histcaixa'],
      ['Ver relatórios de vendas', 'relvendas']] },
    { titulo: 'Logística', links: [['Movimentações de estoque', 'estoque'], ['Produtos / Estoque', 'produtos'],
      ['Tabela de Preços', 'tabela']] },
    { titulo: 'Serviços', links: [['Clientes', 'clientes'], ['Cobranças / Contas a receber', 'receber']] }] },
  { nome: 'Estoque', colunas: [
    { titulo: 'Compras', links: [['Importar NF-e de Entrada (XML)', 'nfeentrada'], ['Pedidos de Compra', 'pedcompra'],
      ['Entrada de Mercadoria', 'compras'], ['Histórico de compras', 'histcompras'], ['Fornecedores', 'fornecedores'],
      ['Ver relatórios de compras e estoque', 'relestoque']] },
    { titulo: 'Estoque', links: [['Produtos / Estoque', 'produtos'], ['Lançamentos / Movimentações de estoque', 'estoque'],
      ['Inventário / Conferência', 'inventario'], ['Estoque Crítico', 'critico'], ['Lotes e Validade', 'lotes'],
      ['Patrimônio em Estoque', 'patrimonio'], ['Controle de lotes', 'controllotes'],
      ['Transferência entre Lojas', 'transferencia']] }] },
  { nome: 'Financeiro', colunas: [
    { titulo: 'Gestão Financeira', links: [['Resumo financeiro', 'financeiro'], ['Contas a pagar', 'pagar'],
      ['Contas a receber', 'receber'], ['Fluxo de caixa', 'fluxo'], ['Controle de caixa', 'caixa'],
      ['Histórico de caixas', 'histcaixa'], ['Ver relatórios financeiros', 'relfinanceiro']] },
    { titulo: 'Ferramentas Financeiras', links: [['Contas vencidas', 'vencidas']] }] },
  { nome: 'Administração', colunas: [
    { titulo: 'Configurações', links: [['Central de Configurações', 'centralconfig'], ['Dados da Empresa', 'empresa'],
      ['Usuários e Permissões', 'usuarios'], ['Lojas, Estoques e Caixas', 'estrutura']] },
    { titulo: 'Segurança e Dados', links: [['Resumo do Dia / Diagnóstico', 'diagnostico'],
      ['Registro de Atividades', 'atividades'], ['Backup e Segurança', 'backupseg'], ['Backup / Restauração', 'backup'],
      ['Resetar dados da empresa', 'resetdados']] }] }
];

// Administrators see every key; anyone else the keys whose permission
// (V28_KEY_PERM) they hold.
function v28CanKey(key) {
  if (isAdmin()) return true;
  var perm = Object.prototype.hasOwnProperty.call(V28_KEY_PERM, key) ? V28_KEY_PERM[key] : '';
  return !!perm && perms[perm] === true;
}

function montaMenu() {
  var html = '';
  var n = 0;
  menu.forEach(function (item) {
    var colunas = item.colunas.map(function (col) {
      return { titulo: col.titulo, links: col.links.filter(function (l) { return v28CanKey(l[1]); }) };
    }).filter(function (col) { return col.links.length > 0; });
    if (!colunas.length) return;
    html += '<div class="navitem" id="nav' + n + '">' +
      '<button type="button" class="navbtn" onclick="toggleNav(' + n + ', event)">' + esc(item.nome) +
      ' <span class="navchev">▾</span></button>' +
      '<div class="dropdown"><div class="mega" style="--mv-menu-cols:' + colunas.length + '">' +
      colunas.map(function (col) {
        return '<div class="col"><h4>' + esc(col.titulo) + '</h4>' + col.links.map(function (l) {
          var call = 'abrir(' + JSON.stringify(l[1]) + ',' + JSON.stringify(l[0]) + ');fechaMenus()';
          return '<button type="button" class="link" onclick="' + esc(call) + '">' + esc(l[0]) + '</button>';
        }).join('') + '</div>';
      }).join('') + '</div></div></div>';
    n++;
  });
  $id('nav').innerHTML = html;
}

function toggleNav(n, event) {
  if (event) event.stopPropagation();
  document.querySelectorAll('#nav .navitem').forEach(function (item) {
    var isTarget = item.id === 'nav' + n;
    item.classList.toggle('open', isTarget && !item.classList.contains('open'));
  });
}

function fechaMenus() {
  document.querySelectorAll('#nav .navitem.open').forEach(function (item) { item.classList.remove('open'); });
}

// Any click that is not on a menu button closes the panels.
document.addEventListener('click', function (event) {
  if (!(event.target.closest && event.target.closest('.navbtn'))) fechaMenus();
});
