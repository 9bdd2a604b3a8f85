// The two contact lists, clients and suppliers: one screen for both, with
// single selection, the service's search and printing. The kind is the word
// 'clientes' or 'fornecedores'; it forms the request paths and picks the
// wording. The toolbar's actions act on the selected record.

registrarTela({ funcao: 'clientes', titulo: 'Clientes', chaves: { clientes: 'clientes_ver' } });
registrarTela({ funcao: 'fornecedores', titulo: 'Fornecedores', chaves: { fornecedores: 'fornecedores_ver' } });

// The records last listed for each kind; the selected one carries _sel.
var _v28Clientes = [];
var _v28Fornecedores = [];

// The wording of each kind.
var CT_TEXTOS = {
  clientes: { titulo: 'Clientes', novo: 'Novo cliente', coluna: 'Cliente', historico: 'Vendas', um: 'cliente' },
  fornecedores: { titulo: 'Fornecedores', novo: 'Novo fornecedor', coluna: 'Fornecedor', historico: 'Compras',
    um: 'fornecedor' }
};

function ctRegistros(tipo) {
  return tipo === 'clientes' ? _v28Clientes : _v28Fornecedores;
}

function ctGuarda(tipo, registros) {
  var lista = Array.isArray(registros) ? registros : [];
  if (tipo === 'clientes') _v28Clientes = lista; else _v28Fornecedores = lista;
}

// The list request; contacts belong to the company, so no unit goes.
function ctLista(tipo, busca) {
  var caminho = '/' + tipo + '-v28?mostrar_inativos=true';
  if (busca) caminho += '&busca=' + encodeURIComponent(busca);
  return api(caminho);
}

function clientes() { return ctTelaLista('clientes'); }
function fornecedores() { return ctTelaLista('fornecedores'); }

async function ctTelaLista(tipo) {
  var t = CT_TEXTOS[tipo];
  try {
    ctGuarda(tipo, await ctLista(tipo, ''));
  } catch (e) {
    conteudo.innerHTML = head(t.titulo) + notice(e.message);
    return;
  }
  conteudo.innerHTML = head(t.titulo) +
    '<div class="toolbar">' +
    '<input id="ctBusca" type="text" placeholder="Buscar">' +
    '<button type="button" class="btn" onclick="' + tipo + 'BuscarV28()">Buscar</button>' +
    '<button type="button" class="btn primary" onclick="contatoFormV28(\'' + tipo + '\')">' + t.novo + '</button>' +
    '<button type="button" class="btn" onclick="contatoAcaoSelecionadoV28(\'' + tipo + '\', \'edit\')">Editar</button>' +
    '<button type="button" class="btn" onclick="contatoAcaoSelecionadoV28(\'' + tipo + '\', \'hist\')">' +
    t.historico + '</button>' +
    '<button type="button" class="btn" onclick="contatoAcaoSelecionadoV28(\'' + tipo + '\', \'extrato\')">Extrato</button>' +
    '<button type="button" class="btn" onclick="imprimirRelatorio()">Imprimir lista</button>' +
    '</div>' + contatoTabelaV28(tipo, ctRegistros(tipo));
}

function ctSimNao(ativo) {
  return ativo === false ? 'NÃO' : 'SIM';
}

// The list table; the name and e-mail columns wrap, the others stay on one line.
function contatoTabelaV28(tipo, registros) {
  var t = CT_TEXTOS[tipo];
  var clientesLista = tipo === 'clientes';
  var colunas = ['', 'ID', t.coluna, 'Documento', 'Telefone', 'Celular', 'E-mail', 'Cidade',
    clientesLista ? 'Limite' : 'Pagamento'].concat(clientesLista ? ['Vendedor'] : []).concat(['Ativo']);
  var linhas = (registros || []).map(function (c, i) {
    var celulas = [c._sel ? '●' : '○', esc(c.id), esc(c.nome), esc(c.documento), esc(c.telefone), esc(c.celular),
      esc(c.email), esc(c.cidade),
      clientesLista ? (c.credito_ilimitado ? 'Ilimitado' : moneyBR(c.limite_credito)) : esc(c.condicao_pagamento)]
      .concat(clientesLista ? [esc(c.vendedor)] : []).concat([ctSimNao(c.ativo)]);
    return '<tr class="mv-ct-linha' + (c._sel ? ' mv-ct-sel' : '') + '" onclick="contatoSelecionarV28(\'' + tipo +
      '\', ' + i + ')">' + celulas.map(function (x, k) {
      return '<td' + (k === 2 || k === 6 ? ' class="mv-ct-quebra"' : '') + '>' + x + '</td>';
    }).join('') + '</tr>';
  }).join('');
  return '<div class="mv-tablewrap"><table class="mv-ct-tabela"><thead><tr>' +
    colunas.map(function (c) { return '<th>' + esc(c) + '</th>'; }).join('') +
    '</tr></thead><tbody>' + linhas + '</tbody></table></div>';
}

// Flags one record and redraws the table from the stored list, no request.
function contatoSelecionarV28(tipo, indice) {
  var registros = ctRegistros(tipo);
  registros.forEach(function (c, i) { if (i === indice) c._sel = true; else delete c._sel; });
  var tabela = conteudo.querySelector('.mv-tablewrap');
  if (tabela) tabela.outerHTML = contatoTabelaV28(tipo, registros);
}

function contatoEscolhidoV28(tipo) {
  return ctRegistros(tipo).find(function (c) { return c._sel; }) || null;
}

// "Buscar" only (Enter does nothing): the new records carry no selection.
async function ctBuscar(tipo) {
  var campo = $id('ctBusca');
  var registros;
  try {
    registros = await ctLista(tipo, campo ? campo.value : '');
  } catch (e) {
    alert(e.message);
    return;
  }
  ctGuarda(tipo, registros);
  var tabela = conteudo.querySelector('.mv-tablewrap');
  if (tabela) tabela.outerHTML = contatoTabelaV28(tipo, ctRegistros(tipo));
}

function clientesBuscarV28() { return ctBuscar('clientes'); }
function fornecedoresBuscarV28() { return ctBuscar('fornecedores'); }

function contatoAcaoSelecionadoV28(tipo, acao) {
  var c = contatoEscolhidoV28(tipo);
  if (!c) {
    alert('Selecione um ' + CT_TEXTOS[tipo].um + '.');
    return;
  }
  if (acao === 'edit') return contatoFormV28(tipo, c.id);
  if (acao === 'hist') return contatoHistoricoV28(tipo, c);
  if (acao === 'extrato') return contatoExtratoV28(tipo, c);
}
