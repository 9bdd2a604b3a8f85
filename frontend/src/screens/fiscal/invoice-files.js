// An outgoing invoice's files: its DANFE (PDF) opened in a new tab and its XML
// saved. Both are fetched straight from the page's origin with the session's
// token, past api() and the offline layer: a file is neither JSON nor
// something to answer from a local copy.

// The file at `caminho`, as a Blob; a failure carries the service's `detail`,
// else `mensagemPadrao`.
async function fiscalBaixaArquivo(caminho, mensagemPadrao) {
  var headers = {};
  if (token) headers.Authorization = 'Bearer ' + token;
  var resposta;
  try {
    resposta = await fetch(caminho, { headers: headers });
  } catch (e) {
    throw new Error(mensagemPadrao);
  }
  if (!resposta.ok) {
    var dados = null;
    try { dados = JSON.parse(await resposta.text()); } catch (e) { dados = null; }
    throw new Error(dados && typeof dados.detail === 'string' && dados.detail ? dados.detail : mensagemPadrao);
  }
  return resposta.blob();
}

async function abrirDanfe(notaId) {
  var arquivo;
  try {
    arquivo = await fiscalBaixaArquivo('/fiscal/notas/' + encodeURIComponent(notaId) + '/danfe.pdf',
      'Não foi possível gerar o DANFE.');
  } catch (e) {
    alert(e.message);
    return;
  }
  var url = URL.createObjectURL(new Blob([arquivo], { type: 'application/pdf' }));
  window.open(url, '_blank');
  // The new tab has read the file by then.
  setTimeout(function () { URL.revokeObjectURL(url); }, 120000);
}

async function baixarXmlNFe(notaId) {
  var arquivo;
  try {
    arquivo = await fiscalBaixaArquivo('/fiscal/notas/' + encodeURIComponent(notaId) + '/xml',
      'Não foi possível exportar o XML.');
  } catch (e) {
    alert(e.message);
    return;
  }
  var url = URL.createObjectURL(arquivo);
  var link = document.createElement('a');
  link.href = url;
  link.download = 'NFe-' + notaId + '.xml';
  link.style.display = 'none';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(function () { URL.revokeObjectURL(url); }, 30000);
}
