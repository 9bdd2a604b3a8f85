// The screens by menu key. Every screen file registers itself at its top with
// registrarTela: the global function that opens it, the title it opens with
// when none is given, and its menu keys, each with the permission a user other
// than an administrator needs (null: administrators only). The permission map
// V28_KEY_PERM and abrir's dispatch are built from these registrations, so a
// new screen needs nothing but its own file.
//
// Keys whose screens this version does not have yet are registered as planned
// (planned-screens.js): their links show to whoever holds their permission and
// open the notice that the screen is not available yet. A screen's own
// registration takes such a key over; the two must agree on the function and
// the permission, or the disagreement is reported as a problem.

// The permission a user other than an administrator needs for each key; keys
// missing here are for administrators only.
var V28_KEY_PERM = {};

// Menu key → registration: { chave, funcao, titulo, permissao, argumentos, prevista }.
var mvTelas = Object.create(null);
// What went wrong while screens registered (clashes, disagreements), kept for
// mvConferirTelas.
var mvProblemasTelas = [];

function mvDescreveTela(t) {
  return (t.prevista ? 'tela prevista ' : 'tela ') + t.funcao;
}

function mvRegistra(tela, prevista) {
  var chaves = tela && tela.chaves;
  if (!tela || typeof tela.funcao !== 'string' || !tela.funcao || !chaves || typeof chaves !== 'object') {
    mvProblemasTelas.push('Registro de tela sem funcao ou sem chaves: ' + JSON.stringify(tela));
    return;
  }
  Object.keys(chaves).forEach(function (chave) {
    var permissao = chaves[chave] || null;
    var nova = {
      chave: chave, funcao: tela.funcao, titulo: tela.titulo || '', permissao: permissao,
      // What the function is given: 'titulo' (the usual), 'titulo e chave' or 'nenhum'.
      argumentos: tela.argumentos || 'titulo', prevista: prevista
    };
    var antiga = mvTelas[chave];
    if (antiga) {
      if (antiga.prevista === prevista) {
        mvProblemasTelas.push('A chave "' + chave + '" foi registrada duas vezes: ' + mvDescreveTela(antiga) +
          ' e ' + mvDescreveTela(nova) + '.');
        return;
      }
      var planejada = antiga.prevista ? antiga : nova;
      var propria = antiga.prevista ? nova : antiga;
      if (planejada.funcao !== propria.funcao || planejada.permissao !== propria.permissao ||
          planejada.argumentos !== propria.argumentos) {
        mvProblemasTelas.push('A chave "' + chave + '" da ' + mvDescreveTela(propria) + ' (permissão ' +
          propria.permissao + ') não confere com a ' + mvDescreveTela(planejada) + ' (permissão ' +
          planejada.permissao + ').');
      }
      // The screen's own registration wins over the planned one.
      if (!antiga.prevista) return;
    }
    mvTelas[chave] = nova;
    if (permissao) V28_KEY_PERM[chave] = permissao;
    else delete V28_KEY_PERM[chave];
  });
}

// A screen of this version registers its keys.
function registrarTela(tela) { mvRegistra(tela, false); }

// A screen still to come keeps its keys working until its own file registers them.
function registrarTelaPrevista(tela) { mvRegistra(tela, true); }

function mvTelaDaChave(chave) {
  return Object.prototype.hasOwnProperty.call(mvTelas, chave) ? mvTelas[chave] : null;
}

// Everything that does not fit: clashes and disagreements between
// registrations, menu links whose key no screen registered, and screens of
// this version whose function is missing. Empty when all is well.
function mvConferirTelas() {
  var problemas = mvProblemasTelas.slice();
  var vistas = Object.create(null);
  (typeof menu === 'undefined' ? [] : menu).forEach(function (item) {
    item.colunas.forEach(function (col) {
      col.links.forEach(function (link) {
        if (!mvTelaDaChave(link[1]) && !vistas[link[1]]) {
          vistas[link[1]] = true;
          problemas.push('O menu tem a chave "' + link[1] + '" (' + link[0] + '), que nenhuma tela registrou.');
        }
      });
    });
  });
  Object.keys(mvTelas).forEach(function (chave) {
    var t = mvTelas[chave];
    if (!t.prevista && typeof window[t.funcao] !== 'function') {
      problemas.push('A tela da chave "' + chave + '" não define a função ' + t.funcao + '.');
    }
  });
  return problemas;
}
