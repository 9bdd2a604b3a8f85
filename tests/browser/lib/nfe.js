// Supplier invoices (NF-e, layout 4.00) written by the tests themselves, as a
// supplier's system would send them: an authorised invoice (`nfeProc` with
// its protocol) or a bare `NFe`, with items and instalments. The access key
// is given whole, check digit included, by the caller: the tests write it as
// a literal they worked out by hand, so the builder never computes one. The
// signature has the shape the schema asks for but signs nothing; the service
// does not check signatures.

const NS = 'http://www.portalfiscal.inf.br/nfe';

function escXml(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

function el(name, content) {
  return `<${name}>${content}</${name}>`;
}

// Elements in the order given, each a [name, text] pair; undefined values
// are left out.
function els(pairs) {
  return pairs.filter(([, v]) => v !== undefined).map(([n, v]) => el(n, escXml(v))).join('');
}

function item(n, it) {
  return `<det nItem="${n}">` +
    el('prod', els([
      ['cProd', it.codigo], ['cEAN', it.ean], ['xProd', it.descricao], ['NCM', it.ncm], ['CFOP', it.cfop],
      ['uCom', it.unidade], ['qCom', it.quantidade], ['vUnCom', it.valorUnitario], ['vProd', it.valorTotal],
      ['cEANTrib', it.ean], ['uTrib', it.unidade], ['qTrib', it.quantidade], ['vUnTrib', it.valorUnitario],
      ['indTot', '1'],
    ])) +
    el('imposto',
      el('ICMS', el('ICMSSN102', els([['orig', '0'], ['CSOSN', '102']]))) +
      el('PIS', el('PISNT', els([['CST', '07']]))) +
      el('COFINS', el('COFINSNT', els([['CST', '07']])))) +
    '</det>';
}

const SIGNATURE = '<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo>' +
  '<CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/>' +
  '<SignatureMethod Algorithm="http://www.w3.org/2000/09/xmldsig#rsa-sha1"/>' +
  '<Reference URI="#REF"><Transforms>' +
  '<Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>' +
  '<Transform Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/></Transforms>' +
  '<DigestMethod Algorithm="http://www.w3.org/2000/09/xmldsig#sha1"/>' +
  '<DigestValue>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</DigestValue></Reference></SignedInfo>' +
  '<SignatureValue>AAAA</SignatureValue>' +
  '<KeyInfo><X509Data><X509Certificate>AAAA</X509Certificate></X509Data></KeyInfo></Signature>';

// The invoice as XML text. `nota`: {chave (44 digits), cnpj (14 digits),
// emitente, numero, serie, emissao ('2025-03-10T10:00:00-03:00'), valorTotal
// (the goods, '123.45'), frete and valorNota (optional: the freight, and the
// goods plus the freight), itens: [{codigo, ean, descricao, ncm, cfop, unidade, quantidade,
// valorUnitario, valorTotal} as the invoice writes them], duplicatas:
// [{numero, vencimento, valor}], protocolo (true: wrapped in nfeProc)}.
export function nfeXml(nota) {
  const key = nota.chave;
  // The goods' value, and the invoice's: the goods plus the freight, when there is one.
  const valorNota = nota.valorNota || nota.valorTotal;
  const ide = els([
    ['cUF', key.slice(0, 2)], ['cNF', key.slice(35, 43)], ['natOp', 'Venda de mercadoria'], ['mod', '55'],
    ['serie', nota.serie], ['nNF', nota.numero], ['dhEmi', nota.emissao], ['tpNF', '1'], ['idDest', '1'],
    ['cMunFG', '3550308'], ['tpImp', '1'], ['tpEmis', '1'], ['cDV', key.slice(43)], ['tpAmb', '1'],
    ['finNFe', '1'], ['indFinal', '0'], ['indPres', '9'], ['procEmi', '0'], ['verProc', 'Fornecedor 1.0'],
  ]);
  const endereco = els([
    ['xLgr', 'Rua do Comercio'], ['nro', '100'], ['xBairro', 'Centro'], ['cMun', '3550308'], ['xMun', 'Sao Paulo'],
    ['UF', 'SP'], ['CEP', '01010000'], ['cPais', '1058'], ['xPais', 'Brasil'],
  ]);
  const emit = els([['CNPJ', nota.cnpj], ['xNome', nota.emitente]]) + el('enderEmit', endereco) +
    els([['IE', '111222333444'], ['CRT', '1']]);
  const dest = els([['CNPJ', '12345678000190'], ['xNome', 'Bom Preco Comercio de Alimentos Ltda']]) +
    el('enderDest', endereco) + els([['indIEDest', '9']]);
  const totais = els([
    ['vBC', '0.00'], ['vICMS', '0.00'], ['vICMSDeson', '0.00'], ['vFCP', '0.00'], ['vBCST', '0.00'], ['vST', '0.00'],
    ['vFCPST', '0.00'], ['vFCPSTRet', '0.00'], ['vProd', nota.valorTotal], ['vFrete', nota.frete || '0.00'],
    ['vSeg', '0.00'], ['vDesc', '0.00'], ['vII', '0.00'], ['vIPI', '0.00'], ['vIPIDevol', '0.00'], ['vPIS', '0.00'],
    ['vCOFINS', '0.00'], ['vOutro', '0.00'], ['vNF', valorNota],
  ]);
  const duplicatas = nota.duplicatas || [];
  const cobr = duplicatas.length
    ? el('cobr', el('fat', els([['nFat', nota.numero], ['vOrig', valorNota], ['vDesc', '0.00'],
      ['vLiq', valorNota]])) +
      duplicatas.map((d) => el('dup', els([['nDup', d.numero], ['dVenc', d.vencimento], ['vDup', d.valor]]))).join(''))
    : '';
  const inf = `<infNFe Id="NFe${key}" versao="4.00">` + el('ide', ide) + el('emit', emit) + el('dest', dest) +
    nota.itens.map((it, i) => item(i + 1, it)).join('') + el('total', el('ICMSTot', totais)) +
    el('transp', els([['modFrete', '9']])) + cobr +
    el('pag', el('detPag', els([['tPag', duplicatas.length ? '15' : '90'], ['vPag', duplicatas.length ? valorNota : '0.00']]))) +
    '</infNFe>';
  const nfe = `<NFe xmlns="${NS}">` + inf + SIGNATURE.replace('#REF', `#NFe${key}`) + '</NFe>';
  const head = '<?xml version="1.0" encoding="UTF-8"?>';
  if (!nota.protocolo) return head + nfe;
  const prot = '<protNFe versao="4.00"><infProt>' + els([
    ['tpAmb', '1'], ['verAplic', 'SP_NFE_PL009_V4'], ['chNFe', key], ['dhRecbto', nota.emissao],
    ['nProt', '135250000123456'], ['digVal', 'AAAAAAAAAAAAAAAAAAAAAAAAAAA='], ['cStat', '100'],
    ['xMotivo', 'Autorizado o uso da NF-e'],
  ]) + '</infProt></protNFe>';
  return head + `<nfeProc xmlns="${NS}" versao="4.00">` + nfe + prot + '</nfeProc>';
}
