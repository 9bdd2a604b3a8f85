// Mentions every name of first.js without declaring any of them at the top
// level: in comments, strings, regular expressions, blocks and expressions.
// function listar() {}
/* var total = 1; class Tela {} */
var textos = ['function listar() {}', "var total = 2; // }", `let contador = ${1 + 1}; const LIMITE = 3;`];
var padrao = /['"{]function gerar\/[}]/g;
var razao = 10 / 2 / 5;
var aspas = '\'{' + "\"{" + razao;
function usar() {
  var total = 3;
  let contador = 4;
  function listar() {}
  class Tela {}
  return total / contador;
}
var expressao = function carregar() {}, outra = async function $id() {};
if (razao) { const LIMITE = 1; }
for (let parcial = 0; parcial < 1; parcial++) { continue; }
var objeto = { listar: function () {}, total: 1, '}': 2 };
var depois = [1, 2].map(function (n) { return n / 2; }), ultima = textos;
