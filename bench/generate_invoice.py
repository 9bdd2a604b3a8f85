#!/usr/bin/env python3
# Writes a supplier's authorised invoice (nfeProc, layout 4.00) of many items
# for the import benchmark: the first half of the items carry the EANs given
# (products the shop has), the rest codes no product carries, so an import
# registers them. The access key, with its modulo-11 check digit, changes
# with the invoice number, so every file is a new invoice.
# Usage: generate_invoice.py OUTPUT NUMBER ITEMS EAN[,EAN...]
import random, sys

out, number, count, eans = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4].split(",")
random.seed(number)
issuer = "44555666000181"  # the demo supplier Distribuidora Alimentos SP


def check_digit(first43):
    total, weight = 0, 2
    for d in reversed(first43):
        total += int(d) * weight
        weight = 2 if weight == 9 else weight + 1
    r = total % 11
    return "0" if r < 2 else str(11 - r)


first43 = f"35{2612}{issuer}55001{number:09d}1{number % 10**8:08d}"
key = first43 + check_digit(first43)
matching = count // 2
items, goods = [], 0
for i in range(count):
    quantity = random.randint(1, 48)
    unit = random.randint(100, 9000)  # cents
    total = quantity * unit
    goods += total
    if i < matching:
        code, ean, name = f"F{i:05d}", eans[i % len(eans)], f"Produto do fornecedor {i}"
    else:
        code, ean, name = f"N{number}-{i:04d}", "SEM GTIN", f"Produto novo {number}-{i}"
    items.append(
        f'<det nItem="{i + 1}"><prod><cProd>{code}</cProd><cEAN>{ean}</cEAN><xProd>{name}</xProd>'
        f"<NCM>21069090</NCM><CFOP>5102</CFOP><uCom>UN</uCom><qCom>{quantity}.0000</qCom>"
        f"<vUnCom>{unit // 100}.{unit % 100:02d}00000000</vUnCom><vProd>{total // 100}.{total % 100:02d}</vProd>"
        f"<cEANTrib>{ean}</cEANTrib><uTrib>UN</uTrib><qTrib>{quantity}.0000</qTrib>"
        f"<vUnTrib>{unit // 100}.{unit % 100:02d}00000000</vUnTrib><indTot>1</indTot></prod>"
        "<imposto><ICMS><ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102></ICMS>"
        "<PIS><PISNT><CST>07</CST></PISNT></PIS><COFINS><COFINSNT><CST>07</CST></COFINSNT></COFINS></imposto></det>\n")


def money(cents):
    return f"{cents // 100}.{cents % 100:02d}"


third = goods // 3
dups = [(f"{n + 1:03d}", f"2027-0{n + 1}-15", third if n < 2 else goods - 2 * third) for n in range(3)]
xml = (
    '<?xml version="1.0" encoding="UTF-8"?>\n'
    '<nfeProc xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00"><NFe xmlns="http://www.portalfiscal.inf.br/nfe">'
    f'<infNFe versao="4.00" Id="NFe{key}">\n'
    f"<ide><cUF>35</cUF><cNF>{number % 10**8:08d}</cNF><natOp>Venda de mercadoria</natOp><mod>55</mod><serie>1</serie>"
    f"<nNF>{number}</nNF><dhEmi>2026-12-16T10:30:00-03:00</dhEmi><tpNF>1</tpNF><idDest>1</idDest>"
    f"<cMunFG>3550308</cMunFG><tpImp>1</tpImp><tpEmis>1</tpEmis><cDV>{key[-1]}</cDV><tpAmb>1</tpAmb>"
    "<finNFe>1</finNFe><indFinal>0</indFinal><indPres>9</indPres><procEmi>0</procEmi><verProc>bench</verProc></ide>\n"
    f"<emit><CNPJ>{issuer}</CNPJ><xNome>Distribuidora Alimentos SP</xNome><enderEmit><xLgr>Rua A</xLgr><nro>1</nro>"
    "<xBairro>Centro</xBairro><cMun>3550308</cMun><xMun>São Paulo</xMun><UF>SP</UF><CEP>01001000</CEP></enderEmit>"
    "<IE>111222333444</IE><CRT>1</CRT></emit>\n"
    "<dest><CNPJ>12345678000190</CNPJ><xNome>Bom Preço</xNome><indIEDest>9</indIEDest></dest>\n"
    + "".join(items)
    + "<total><ICMSTot><vBC>0.00</vBC><vICMS>0.00</vICMS><vICMSDeson>0.00</vICMSDeson><vFCP>0.00</vFCP>"
    "<vBCST>0.00</vBCST><vST>0.00</vST><vFCPST>0.00</vFCPST><vFCPSTRet>0.00</vFCPSTRet>"
    f"<vProd>{money(goods)}</vProd><vFrete>0.00</vFrete><vSeg>0.00</vSeg><vDesc>0.00</vDesc><vII>0.00</vII>"
    "<vIPI>0.00</vIPI><vIPIDevol>0.00</vIPIDevol><vPIS>0.00</vPIS><vCOFINS>0.00</vCOFINS><vOutro>0.00</vOutro>"
    f"<vNF>{money(goods)}</vNF></ICMSTot></total>\n<transp><modFrete>9</modFrete></transp>\n"
    f"<cobr><fat><nFat>{number}</nFat><vOrig>{money(goods)}</vOrig><vDesc>0.00</vDesc><vLiq>{money(goods)}</vLiq></fat>"
    + "".join(f"<dup><nDup>{n}</nDup><dVenc>{d}</dVenc><vDup>{money(v)}</vDup></dup>" for n, d, v in dups)
    + f"</cobr>\n<pag><detPag><tPag>15</tPag><vPag>{money(goods)}</vPag></detPag></pag>\n</infNFe>"
    '<Signature xmlns="http://www.w3.org/2000/09/xmldsig#"><SignedInfo>'
    '<CanonicalizationMethod Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/>'
    '<SignatureMethod Algorithm="http://www.w3.org/2000/09/xmldsig#rsa-sha1"/>'
    f'<Reference URI="#NFe{key}"><Transforms>'
    '<Transform Algorithm="http://www.w3.org/2000/09/xmldsig#enveloped-signature"/>'
    '<Transform Algorithm="http://www.w3.org/TR/2001/REC-xml-c14n-20010315"/></Transforms>'
    '<DigestMethod Algorithm="http://www.w3.org/2000/09/xmldsig#sha1"/>'
    "<DigestValue>ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGk=</DigestValue></Reference></SignedInfo>"
    "<SignatureValue>YXNzaW5hdHVyYQ==</SignatureValue><KeyInfo><X509Data><X509Certificate>Y2VydGlmaWNhZG8="
    "</X509Certificate></X509Data></KeyInfo></Signature></NFe>\n"
    f'<protNFe versao="4.00"><infProt><tpAmb>1</tpAmb><verAplic>SP_NFE_PL009_V4</verAplic><chNFe>{key}</chNFe>'
    "<dhRecbto>2026-12-16T10:31:02-03:00</dhRecbto><nProt>135260000123456</nProt>"
    "<digVal>ZGlnZXN0ZGlnZXN0ZGlnZXN0ZGk=</digVal><cStat>100</cStat><xMotivo>Autorizado o uso da NF-e</xMotivo>"
    "</infProt></protNFe></nfeProc>\n")
with open(out, "w", encoding="utf-8") as f:
    f.write(xml)
