// The DANFE read back with independent tools: its text through pdftotext
// (values as printed, worked out by hand from the fixtures), the access
// key's barcode and the NFC-e's QR code through pdftoppm and zbarimg, the
// pages of a long invoice, and the texts that are not an authorised invoice.
//
// The NF-e fixture (tests/fixtures/danfe-nfe.xml): key
// 1526 1211 2223 3300 0181 5500 1000 0012 3411 2345 6781 (Pará, 12/2026,
// CNPJ 11.222.333/0001-81, model 55, series 1, number 1234, code 12345678,
// check digit 1); items 10 x 23.45 = 234.50 and 40 x 25.00 = 1,000.00, so
// products 1,234.50; freight 15.06 and discount 15.00 make 1,234.56.

#include "common/testing/temp_dir.hpp"
#include "service/src/core/api_error.hpp"
#include "service/src/fiscal/danfe.hpp"
#include "service/tests/support/danfe_invoices.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace mervana::service::testing {
namespace {

constexpr char kKey[] = "15261211222333000181550010000012341123456781";
constexpr char kKeyInGroups[] = "1526 1211 2223 3300 0181 5500 1000 0012 3411 2345 6781";
constexpr char kNfceKey[] = "15261211222333000181650020000000771876543216";

struct Ran {
    int status = -1;
    std::string out;
};

// A tool run to its end, bounded by `timeout` so a stuck tool fails the test.
Ran run(const std::string& command) {
    Ran ran;
    FILE* pipe = ::popen(("timeout 120 " + command).c_str(), "r");
    if (!pipe) return ran;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) ran.out.append(buffer.data(), n);
    ran.status = ::pclose(pipe);
    return ran;
}

// A PDF on disk, for the tools.
class PdfFile {
public:
    explicit PdfFile(const std::string& bytes) {
        std::ofstream(dir_.file("danfe.pdf"), std::ios::binary) << bytes;
    }
    std::string path() const { return dir_.file("danfe.pdf"); }

    // The page's text (0: all pages) with every run of blanks and line
    // breaks made one space, so a phrase laid over two lines reads whole.
    // `asLaidOut` keeps the text of one line of the page together (a label
    // and its value on a receipt) instead of reading block by block.
    std::string text(int page = 0, bool asLaidOut = false) const {
        std::string options = asLaidOut ? "-layout " : "";
        if (page > 0) options += "-f " + std::to_string(page) + " -l " + std::to_string(page) + " ";
        const Ran ran = run("pdftotext -enc UTF-8 " + options + path() + " -");
        EXPECT_EQ(ran.status, 0) << "pdftotext failed";
        std::string out;
        for (char c : ran.out) {
            const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
            if (blank) {
                if (!out.empty() && out.back() != ' ') out += ' ';
            } else {
                out += c;
            }
        }
        return out;
    }

    // What zbarimg reads on the first page drawn at 300 dpi, one symbol a line.
    std::string symbols() const {
        const Ran drawn = run("pdftoppm -r 300 -png -f 1 -l 1 -singlefile " + path() + " " + dir_.file("page"));
        EXPECT_EQ(drawn.status, 0) << "pdftoppm failed";
        return run("zbarimg --raw -q " + dir_.file("page.png")).out;
    }

    // A line of pdfinfo's answer ("Pages", "Page size"), the blanks after
    // its name dropped.
    std::string info(const std::string& name) const {
        const std::string all = run("pdfinfo " + path()).out;
        const std::size_t at = all.find("\n" + name + ":");
        if (at == std::string::npos) return "";
        const std::size_t start = all.find_first_not_of(' ', at + name.size() + 2);
        return all.substr(start, all.find('\n', start) - start);
    }

private:
    mervana::testing::TempDir dir_;
};

void expectHolds(const std::string& text, const std::vector<std::string>& expected) {
    for (const std::string& e : expected) EXPECT_NE(text.find(e), std::string::npos) << "missing: " << e;
}

TEST(Danfe, NfeShowsTheInvoiceAsPrinted) {
    const PdfFile pdf(danfePdf(danfeFixture("danfe-nfe.xml")));
    EXPECT_EQ(pdf.info("Page size"), "595.28 x 841.89 pts (A4)");
    expectHolds(pdf.text(), {
        "DANFE",
        "Documento Auxiliar da Nota Fiscal Eletrônica",
        "0 - ENTRADA", "1 - SAÍDA",
        "Nº 000.001.234", "Série 001", "Folha 1/1",
        kKeyInGroups,
        "Consulta de autenticidade no portal nacional da NF-e www.nfe.fazenda.gov.br/portal ou no site da "
        "Sefaz Autorizadora",
        "RECEBEMOS DE Mervana Comércio de Alimentos Ltda",
        "DATA DE RECEBIMENTO", "IDENTIFICAÇÃO E ASSINATURA DO RECEBEDOR",
        // Emitter.
        "Mervana Comércio de Alimentos Ltda", "Rua dos Mundurucus, 2200 - Sala 3", "Batista Campos - CEP 66025-660",
        "Belém - PA", "159876543", "11.222.333/0001-81",
        "VENDA DE MERCADORIA",
        "315260000012345 - 16/12/2026 10:30:05",
        // Recipient.
        "Mercearia Boa Esperança Ltda", "12.345.678/0001-95", "Avenida Nazaré, 1500", "66035-170", "151234567",
        "16/12/2026", "14:00:00",
        // Bill.
        "Fatura: 1234", "Núm.: 001", "Venc.: 15/01/2027", "Valor: 1.234,56",
        // Tax totals: ICMS base and value, products, freight, discount, the note.
        "234,50", "39,87", "1.234,50", "15,06", "15,00", "1.234,56",
        // Carrier.
        "Transportes Rio Guamá Ltda", "0 - Por conta do Remetente", "33.444.555/0001-72", "Rodovia BR-316, km 8",
        "Ananindeua", "CAIXA", "MERVANA", "13,000", "12,500",
        // Items: code, description, NCM, origin and CST, CFOP, unit, quantity, unit value, total.
        "CAF-500", "Café torrado e moído 500 g", "09012100", "000", "5102", "PCT", "10,0000", "23,4500",
        "ACU-5", "Açúcar cristal 5 kg", "17019900", "040", "40,0000", "25,0000", "1.000,00", "17,00",
        // Additional information.
        "Pedido de venda nº 58. Entrega no horário comercial.",
        // Issued in homologation.
        "SEM VALOR FISCAL",
    });
}

TEST(Danfe, NfeBarcodeReadsAsTheAccessKey) {
    const PdfFile pdf(danfePdf(danfeFixture("danfe-nfe.xml")));
    EXPECT_EQ(pdf.symbols(), std::string(kKey) + "\n");
}

TEST(Danfe, ProductionCarriesNoHomologationNotice) {
    const std::string production = replaced(danfeFixture("danfe-nfe.xml"), "<tpAmb>2</tpAmb>", "<tpAmb>1</tpAmb>");
    const PdfFile pdf(danfePdf(production));
    const std::string text = pdf.text();
    EXPECT_EQ(text.find("SEM VALOR FISCAL"), std::string::npos);
    EXPECT_EQ(text.find("HOMOLOGAÇÃO"), std::string::npos);
    EXPECT_NE(text.find(kKeyInGroups), std::string::npos);
}

TEST(Danfe, NfeWithoutItsOptionalGroups) {
    std::string xml = danfeFixture("danfe-nfe.xml");
    const auto cut = [&xml](const std::string& from, const std::string& to) {
        const std::size_t start = xml.find(from);
        const std::size_t end = xml.find(to, start) + to.size();
        ASSERT_NE(start, std::string::npos) << from;
        xml = xml.substr(0, start) + xml.substr(end);
    };
    cut("<transporta>", "</vol>");
    cut("<cobr>", "</cobr>");
    cut("<infAdic>", "</infAdic>");
    cut("<dhSaiEnt>", "</dhSaiEnt>");
    cut("<xCpl>", "</xCpl>");
    const std::string text = PdfFile(danfePdf(xml)).text();
    expectHolds(text, {kKeyInGroups, "Nº 000.001.234", "Mercearia Boa Esperança Ltda", "1.234,56",
                       "TRANSPORTADOR / VOLUMES TRANSPORTADOS", "DADOS ADICIONAIS", "Rua dos Mundurucus, 2200 Batista"});
    for (const char* gone : {"FATURA / DUPLICATAS", "Transportes Rio Guamá", "Pedido de venda nº 58", "14:00:00", "Sala 3"})
        EXPECT_EQ(text.find(gone), std::string::npos) << gone;
}

// A description longer than its column goes on as many lines as it needs
// (up to four), and reads whole; a word wider than the column is cut.
TEST(Danfe, LongDescriptionsWrapWithinTheirColumn) {
    const std::string description =
        "Café torrado e moído tipo exportação, embalagem a vácuo com válvula, safra de altitude do sul de Minas "
        "Gerais, 500 g";
    const std::string longWord = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string xml = replaced(danfeFixture("danfe-nfe.xml"), "Café torrado e moído 500 g", description);
    xml = replaced(xml, "Açúcar cristal 5 kg", longWord);
    const std::string text = PdfFile(danfePdf(xml)).text();
    expectHolds(text, {description, "CAF-500", "10,0000", "ACU-5", "1.000,00"});
    EXPECT_EQ(text.find(longWord), std::string::npos) << "one word wider than its column stays on one line";
    expectHolds(text, {"ABCDEFGHIJ"});
}

// Page one takes 23 one-line items (rows of 10 points from 501 to 732.89),
// the others 55 (from 267 to 821.89): 100 items are 23 + 55 + 22.
TEST(Danfe, ManyItemsRunOntoFurtherPagesWithTheHeaderRepeated) {
    const PdfFile pdf(danfePdf(nfeWithItems(100)));
    EXPECT_EQ(pdf.info("Pages"), "3");
    const int firstOfPage[] = {1, 24, 79, 101};
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        const std::string text = pdf.text(page);
        expectHolds(text, {"Folha " + std::to_string(page) + "/3", kKeyInGroups, "Nº 000.001.234", "DANFE",
                           "SEM VALOR FISCAL", "DADOS DOS PRODUTOS / SERVIÇOS"});
        for (int item = 1; item <= 100; ++item) {
            char code[12];
            std::snprintf(code, sizeof code, "P%03d", item);
            const bool here = item >= firstOfPage[page - 1] && item < firstOfPage[page];
            const std::size_t at = text.find(code);
            EXPECT_EQ(at != std::string::npos, here) << code;
            if (here) {
                EXPECT_EQ(text.find(code, at + 1), std::string::npos) << code << " twice";
            }
        }
        // Recipient, totals and additional information only on page one.
        EXPECT_EQ(text.find("Mercearia Boa Esperança Ltda") != std::string::npos, page == 1);
        EXPECT_EQ(text.find("CÁLCULO DO IMPOSTO") != std::string::npos, page == 1);
        EXPECT_EQ(text.find("INFORMAÇÕES COMPLEMENTARES") != std::string::npos, page == 1);
    }
    const PdfFile barcode(danfePdf(nfeWithItems(100)));
    EXPECT_EQ(barcode.symbols(), std::string(kKey) + "\n");
}

// The NFC-e fixture: 0.750 kg x 16.99 = 12.7425, written 12.74; 2 x 2.50 =
// 5.00; 17.74 in all, paid with 20.00 in cash, 2.26 change.
TEST(Danfe, NfceIsAReceiptWithItsQrCode) {
    const std::string xml = danfeFixture("danfe-nfce.xml");
    const PdfFile pdf(danfePdf(xml));
    // 80 mm is 80 / 25.4 x 72 = 226.77 points.
    EXPECT_EQ(pdf.info("Page size").rfind("226.77 x ", 0), 0u) << pdf.info("Page size");
    EXPECT_EQ(pdf.info("Pages"), "1");
    const std::string text = pdf.text(0, true);
    expectHolds(text, {
        "Mervana Comércio de Alimentos Ltda", "CNPJ: 11.222.333/0001-81",
        "Documento Auxiliar da Nota Fiscal de Consumidor Eletrônica",
        "PAO-KG Pão francês", "0,750 KG x 16,99 = 12,74",
        "AGUA-500 Água mineral 500 ml", "2,000 UN x 2,50 = 5,00",
        "QTD. TOTAL DE ITENS 2", "VALOR TOTAL R$ 17,74", "VALOR A PAGAR R$ 17,74",
        "Dinheiro 20,00", "TROCO R$ 2,26",
        "Consulte pela Chave de Acesso em", "https://127.0.0.1:9/nfce/consulta",
        "1526 1211 2223 3300 0181 6500 2000 0000 7718 7654 3216",
        "CONSUMIDOR - CPF: 529.982.247-25", "Maria da Conceição",
        "NFC-e nº 77 Série 2 16/12/2026 18:45:10",
        "Protocolo de autorização: 115260000000777", "Data de autorização: 16/12/2026 18:45:12",
    });
    EXPECT_EQ(text.find("SEM VALOR FISCAL"), std::string::npos);
    const std::string qr =
        "https://127.0.0.1:9/nfce/qrcode?p=" + std::string(kNfceKey) +
        "|2|1|1|3A5F0C1D2E3F4A5B6C7D8E9F0A1B2C3D4E5F6A7B";
    EXPECT_EQ(pdf.symbols(), qr + "\n");
}

TEST(Danfe, NfceWithoutRecipientAndInHomologation) {
    std::string xml = danfeFixture("danfe-nfce.xml");
    xml = replaced(xml, "<dest><CPF>52998224725</CPF><xNome>Maria da Conceição</xNome><indIEDest>9</indIEDest></dest>", "");
    xml = replaced(xml, "<tpAmb>1</tpAmb>", "<tpAmb>2</tpAmb>");
    const std::string text = PdfFile(danfePdf(xml)).text();
    expectHolds(text, {"CONSUMIDOR NÃO IDENTIFICADO", "EMITIDA EM AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL"});
    EXPECT_EQ(text.find("Maria"), std::string::npos);
}

TEST(Danfe, RefusesWhatIsNotAnAuthorisedInvoice) {
    const std::string nfe = danfeFixture("danfe-nfe.xml");
    const std::string nfce = danfeFixture("danfe-nfce.xml");
    const std::size_t protocolStart = nfe.find("<protNFe");
    const std::size_t protocolEnd = nfe.find("</protNFe>") + std::string("</protNFe>").size();
    struct Case {
        const char* what;
        std::string xml;
        const char* because;
    };
    const Case cases[] = {
        {"not XML", "isto não é XML", "XML"},
        {"empty", "", "XML"},
        {"another root", "<?xml version=\"1.0\"?><nota xmlns=\"http://www.portalfiscal.inf.br/nfe\"/>", "nfeProc"},
        {"nfeProc outside the invoice namespace", replaced(nfe, "xmlns=\"http://www.portalfiscal.inf.br/nfe\"", ""),
         "nfeProc"},
        {"no protocol", nfe.substr(0, protocolStart) + nfe.substr(protocolEnd), "protNFe"},
        {"denied", replaced(nfe, "<cStat>100</cStat>", "<cStat>302</cStat>"), "302"},
        {"a key too short", replaced(nfe, "Id=\"NFe15261211222333000181550010000012341123456781\"", "Id=\"NFe1526\""),
         "44"},
        {"model 57", replaced(nfe, "<mod>55</mod>", "<mod>57</mod>"), "57"},
        {"NFC-e without its QR code",
         nfce.substr(0, nfce.find("<infNFeSupl>")) + nfce.substr(nfce.find("</infNFeSupl>") + 13), "QR Code"},
        {"a DOCTYPE", "<?xml version=\"1.0\"?><!DOCTYPE nfeProc [<!ENTITY x \"y\">]><nfeProc/>", "DOCTYPE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            danfePdf(c.xml);
            ADD_FAILURE() << "drawn";
        } catch (const ApiError& e) {
            EXPECT_EQ(e.status(), 422);
            const std::string detail = e.what();
            EXPECT_EQ(detail.rfind("Não foi possível gerar o DANFE: ", 0), 0u) << detail;
            EXPECT_NE(detail.find(c.because), std::string::npos) << detail;
        }
    }
}

}  // namespace
}  // namespace mervana::service::testing
