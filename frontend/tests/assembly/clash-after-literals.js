// The scanner keeps its place past a regular expression with a quote in it,
// a string with a brace and a comment with a quote.
var quote = /'/g; var brace = '{'; // it's
function listar() {}
