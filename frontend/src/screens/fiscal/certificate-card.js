// The fiscal section's certificate card: the company's A1 certificate
// (PKCS#12) installed, replaced or removed, and the communication test. The
// password is typed for each operation, travels in that one request and is
// never kept by the page; the field is emptied once it has served.

// The largest certificate file sent: 2 MB.
var FISCAL_CERT_MAXIMO = 2097152;

function fiscalCertificadoHtml(config) {
  var configurado = config.certificado_configurado === true;
  var status;
  if (configurado) {
    status = '<div class="mv-fiscal-ok" id="fiscalCertStatus">' +
      '<div class="mv-fiscal-ok-titulo">✓ Certificado A1 configurado</div>' +
      '<div>Titular: ' + esc(certTitular(config.certificado_subject)) + '</div>' +
      '<div>Validade: ' + esc(formatDataFiscal(config.certificado_valido_ate)) + '</div>' +
      '<div>Serial: ' + esc(fiscalTexto(config.certificado_serial, '-')) + '</div>' +
      '<div>Ambiente atual: ' + (fiscalEmProducao(config) ? 'Produção' : 'Homologação') + '</div>' +
      '</div>';
  } else {
    status = '<div class="notice" id="fiscalCertStatus"><b>Status:</b> Ainda não configurado</div>';
  }
  return '<div class="mv-panel mv-fiscal-cert"><h3>Certificado digital A1</h3>' +
    '<p class="mv-fiscal-nota">Envie o arquivo .pfx ou .p12. A senha é usada somente para validar/importar o ' +
    'certificado e não é gravada no banco.</p>' +
    '<div class="formgrid">' +
    '<div class="field span2"><label for="fiscalCertArquivo">Arquivo A1 (.pfx/.p12)</label>' +
    '<input id="fiscalCertArquivo" type="file" accept=".pfx,.p12,application/x-pkcs12"></div>' +
    // "new-password": the browser neither fills in a kept password nor offers
    // to keep this one.
    '<div class="field span2"><label for="fiscalCertSenha">Senha do certificado</label>' +
    '<input id="fiscalCertSenha" type="password" autocomplete="new-password"></div>' +
    '</div>' + status +
    '<div id="fiscalComunicacao" class="mv-fiscal-comunicacao"></div>' +
    '<div class="actionbar">' +
    '<button type="button" class="btn" id="fiscalCertInstalar" onclick="enviarFiscalCertificado()">Instalar / substituir A1</button>' +
    (configurado
      ? '<button type="button" class="btn" id="fiscalCertTestar" onclick="testarComunicacaoFiscal()">Testar comunicação SEFAZ</button>' +
        '<button type="button" class="btn danger" id="fiscalCertRemover" onclick="removerFiscalCertificado()">Remover A1</button>'
      : '') +
    '</div></div>';
}

// The file's bytes in Base64: the data part of its data URL.
function fiscalArquivoBase64(arquivo) {
  return new Promise(function (resolve, reject) {
    var leitor = new FileReader();
    leitor.onload = function () {
      var url = String(leitor.result || '');
      resolve(url.slice(url.indexOf(',') + 1));
    };
    leitor.onerror = function () { reject(new Error('Não foi possível ler o arquivo do certificado.')); };
    leitor.readAsDataURL(arquivo);
  });
}

async function enviarFiscalCertificado() {
  var escolha = $id('fiscalCertArquivo');
  var arquivo = escolha && escolha.files && escolha.files[0];
  if (!arquivo) { alert('Selecione o arquivo .pfx ou .p12.'); return; }
  var senha = fiscalSenhaDigitada();
  if (senha === '') { alert('Informe a senha do certificado.'); return; }
  if (arquivo.size > FISCAL_CERT_MAXIMO) { alert('O certificado excede 2 MB.'); return; }
  var instalado = await mvEnviaUmaVez('fiscalCertInstalar', async function () {
    var base64 = await fiscalArquivoBase64(arquivo);
    await api('/fiscal/certificado-a1', { method: 'POST', body: JSON.stringify({
      arquivo_base64: base64, senha: senha, nome_arquivo: arquivo.name }) });
  });
  if (!instalado) return;
  fiscalLimpaSenha();
  alert('Certificado A1 validado e instalado com segurança.');
  await fiscalRedesenha();
}

async function removerFiscalCertificado() {
  if (!confirm('Remover o certificado A1 desta empresa?')) return;
  var removido = await mvEnviaUmaVez('fiscalCertRemover', function () {
    return api('/fiscal/certificado-a1', { method: 'DELETE' });
  });
  if (!removido) return;
  alert('Certificado removido.');
  await fiscalRedesenha();
}

async function testarComunicacaoFiscal() {
  var senha = fiscalSenhaDigitada();
  if (senha === '') {
    alert('Informe a senha do certificado no campo acima para testar a comunicação com a SEFAZ.');
    return;
  }
  var caixa = $id('fiscalComunicacao');
  var botao = $id('fiscalCertTestar');
  if (caixa) caixa.innerHTML = notice('Testando certificado e comunicação com a SEFAZ...');
  if (botao) botao.disabled = true;
  var r;
  try {
    r = (await api('/fiscal/testar-comunicacao', { method: 'POST', body: JSON.stringify({ senha: senha }) })) || {};
  } catch (e) {
    if (botao) botao.disabled = false;
    if (caixa) {
      caixa.innerHTML = '<div class="mv-fiscal-falha"><b>Falha no teste de comunicação.</b><br>' + esc(e.message) + '</div>';
    }
    return;
  }
  if (botao) botao.disabled = false;
  fiscalLimpaSenha();
  var tempo = r.tempo_medio === null || r.tempo_medio === undefined || r.tempo_medio === ''
    ? '' : ' · Tempo médio: ' + r.tempo_medio + 's';
  if (caixa) {
    caixa.innerHTML = '<div class="mv-fiscal-sucesso"><b>✓ Comunicação com a SEFAZ realizada com sucesso.</b><br>' +
      esc('Autorizador: ' + fiscalTexto(r.autorizador, '-') + ' · Ambiente: ' + fiscalTexto(r.ambiente, '-') +
        ' · Status: ' + fiscalTexto(r.cStat, '-') + ' - ' + fiscalTexto(r.mensagem) + tempo) + '</div>';
  }
}
