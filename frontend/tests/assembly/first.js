// One top-level name of each kind a page script may declare.
function listar() {}
async function carregar() {}
function* gerar() {}
var total = 0, parcial = 1;
let contador = 0;
const LIMITE = 10;
class Tela {}
function $id(id) { return id; }
