// Importing a supplier's invoice through the service, as the import screen
// sends it (a multipart form with the file): the preview says what was read
// and what matches; the import books the purchase, stock, costs, new
// products and payables together, or nothing at all; a file that is not an
// importable invoice (broken, entities, another document, another layout, a
// wrong key) is refused with nothing stored and nothing fetched.
//
// The access keys below were worked out by hand in access_key_test.cpp:
// 41251144555666000181550020000009871102030406 (issuer 44.555.666/0001-81,
// a demo supplier; November 2025; series 2, number 987) and
// 35261211222333000181550010000123451876543215 (issuer 11.222.333/0001-81,
// no one the demo company knows; December 2026; series 1, number 12345).

#include "service/tests/support/nfe_builder.hpp"
#include "service/tests/support/service_fixture.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>

namespace mervana::service::testing {
namespace {

using nlohmann::json;

constexpr char kKnownKey[] = "41251144555666000181550020000009871102030406";
constexpr char kUnknownKey[] = "35261211222333000181550010000123451876543215";
constexpr char kImport[] =
    "/fiscal/entrada/xml/importar?unidade_id=1&deposito_id=1&atualizar_custo=true&cadastrar_produtos=true"
    "&gerar_financeiro=true";
constexpr char kPreview[] = "/fiscal/entrada/xml/preview";

// From the demo supplier Distribuidora Alimentos SP: demo product 1 (Café
// torrado 500 g) by its barcode, twice; demo product 2 (Açúcar cristal 1 kg)
// by the supplier's code DAS-77; two products nobody has registered.
// Goods 32,00 + 33,00 + 178,80 + 10,83 + 17,50 = 272,13, freight 7,87,
// invoice 280,00 in two instalments of 140,00.
TestInvoice mixedInvoice() {
    TestInvoice n;
    n.issuerCnpj = "44555666000181";
    n.issuerName = "Distribuidora Alimentos SP";
    n.state = 41;
    n.yearMonth = "2511";
    n.issued = "2025-11-20T09:00:00-03:00";
    n.series = 2;
    n.number = 987;
    n.randomCode = "10203040";
    n.items = {{"X-1", "7891000000001", "CAFE TORRADO 500G", "09012100", "5102", "UN", "10.0000", "3.2000000000",
                "32.00"},
               {"DAS-77", "SEM GTIN", "ACUCAR CRISTAL 1KG", "17019900", "5102", "UN", "6.0000", "5.5000000000",
                "33.00"},
               {"GRN-1", "7891234567895", "Granola tradicional 1 kg", "19042000", "5102", "UN", "12.0000",
                "14.9000000000", "178.80"},
               {"CJU-2", "SEM GTIN", "Castanha de caju", "08013200", "5102", "KG", "2.5000", "4.3300000000", "10.83"},
               {"X-1B", "7891000000001", "CAFE TORRADO 500G BONIF", "09012100", "5102", "UN", "5.0000",
                "3.5000000000", "17.50"}};
    n.instalments = {{"001", "2025-12-20", "140.00"}, {"002", "2026-01-20", "140.00"}};
    n.goodsTotal = "272.13";
    n.freight = "7.87";
    n.total = "280.00";
    return n;
}

// From an issuer the company has never bought from, with no instalments.
TestInvoice newSupplierInvoice() {
    TestInvoice n;
    n.items = {{"K-9", "SEM GTIN", "Vassoura de pelo", "96031000", "5102", "UN", "4.0000", "12.5000000000",
                "50.00"}};
    n.goodsTotal = "50.00";
    n.total = "50.00";
    return n;
}

class InvoiceImportTest : public ServiceTest {
protected:
    InvoiceImportTest() {
        supplier_ = integer("SELECT id FROM contatos WHERE documento_digitos = '44555666000181'");
        exec("UPDATE produtos SET fornecedor_principal_id = " + std::to_string(supplier_) +
             ", codigo_fornecedor = 'DAS-77' WHERE id = 2");
    }

    Answer upload(const std::string& target, const std::string& xml, const std::string& user = "admin") const {
        http::Request request{"POST", target, {{"Host", kServiceHost}}, invoiceForm(xml)};
        request.headers.emplace_back("Authorization", "Bearer " + token(user));
        request.headers.emplace_back("Content-Type", kTestFormType);
        return send(request);
    }

    // Every table an import writes, counted, to show a refusal left nothing.
    std::string stored() {
        return text(
            "SELECT (SELECT COUNT(*) FROM compras) || '/' || (SELECT COUNT(*) FROM compra_itens) || '/' || "
            "(SELECT COUNT(*) FROM notas_entrada) || '/' || (SELECT COUNT(*) FROM produtos) || '/' || "
            "(SELECT COUNT(*) FROM contatos) || '/' || (SELECT COUNT(*) FROM movimentos_estoque) || '/' || "
            "(SELECT COUNT(*) FROM contas_financeiras) || '/' || (SELECT SUM(custo) FROM produtos) || '/' || "
            "(SELECT COUNT(*) FROM registro_atividades) || '/' || (SELECT group_concat(b, ' ') FROM (SELECT "
            "produto_id || ':' || deposito_id || ':' || quantidade AS b FROM estoque ORDER BY produto_id, deposito_id))");
    }

    std::int64_t supplier_ = 0;
};

TEST_F(InvoiceImportTest, ThePreviewShowsWhatWasReadAndWhatMatches) {
    const auto answer = upload(kPreview, invoiceXml(mixedInvoice()));
    ASSERT_EQ(answer.status, 200) << answer.text;
    const json& nota = answer.body["nota"];
    EXPECT_EQ(nota["fornecedor_nome"], "Distribuidora Alimentos SP");
    EXPECT_EQ(nota["fornecedor_cnpj"], "44.555.666/0001-81");
    EXPECT_EQ(nota["fornecedor_id"], supplier_);
    EXPECT_EQ(nota["numero"], "987");
    EXPECT_EQ(nota["serie"], "2");
    EXPECT_EQ(nota["data_emissao"], "2025-11-20");
    EXPECT_EQ(nota["valor_total"], 280.0);
    EXPECT_EQ(nota["chave"], kKnownKey);
    EXPECT_EQ(nota["protocolo"], "135260000123456");
    const json expectedItems = json::parse(R"([
        {"item": 1, "codigo": "X-1", "ean": "7891000000001", "descricao": "CAFE TORRADO 500G", "ncm": "09012100",
         "cfop": "5102", "unidade": "UN", "quantidade": 10.0, "valor_unitario": 3.2, "valor_total": 32.0,
         "produto_id": 1, "produto_nome": "Café torrado 500 g", "produto_unidade": "UN"},
        {"item": 2, "codigo": "DAS-77", "ean": "", "descricao": "ACUCAR CRISTAL 1KG", "ncm": "17019900",
         "cfop": "5102", "unidade": "UN", "quantidade": 6.0, "valor_unitario": 5.5, "valor_total": 33.0,
         "produto_id": 2, "produto_nome": "Açúcar cristal 1 kg", "produto_unidade": "UN"},
        {"item": 3, "codigo": "GRN-1", "ean": "7891234567895", "descricao": "Granola tradicional 1 kg",
         "ncm": "19042000", "cfop": "5102", "unidade": "UN", "quantidade": 12.0, "valor_unitario": 14.9,
         "valor_total": 178.8, "produto_id": null, "produto_nome": null, "produto_unidade": null},
        {"item": 4, "codigo": "CJU-2", "ean": "", "descricao": "Castanha de caju", "ncm": "08013200",
         "cfop": "5102", "unidade": "KG", "quantidade": 2.5, "valor_unitario": 4.33, "valor_total": 10.83,
         "produto_id": null, "produto_nome": null, "produto_unidade": null},
        {"item": 5, "codigo": "X-1B", "ean": "7891000000001", "descricao": "CAFE TORRADO 500G BONIF",
         "ncm": "09012100", "cfop": "5102", "unidade": "UN", "quantidade": 5.0, "valor_unitario": 3.5,
         "valor_total": 17.5, "produto_id": 1, "produto_nome": "Café torrado 500 g", "produto_unidade": "UN"}])");
    EXPECT_EQ(nota["itens"], expectedItems);
    // A valid, authorised invoice to the company, its instalments adding up.
    EXPECT_EQ(answer.body["avisos_validacao"], json::array());

    // The supplier's code counts only on that supplier's products.
    exec("UPDATE produtos SET fornecedor_principal_id = NULL WHERE id = 2");
    EXPECT_EQ(upload(kPreview, invoiceXml(mixedInvoice())).body["nota"]["itens"][1]["produto_id"], nullptr);
}

TEST_F(InvoiceImportTest, AnImportBooksPurchaseStockCostsNewProductsAndPayables) {
    const std::int64_t coffeeBefore = stock(1, 1), sugarBefore = stock(2, 1);
    const auto answer = upload(kImport, invoiceXml(mixedInvoice()));
    ASSERT_EQ(answer.status, 201) << answer.text;
    const std::int64_t purchase = answer.body["compra_id"];
    EXPECT_EQ(answer.body["contas_pagar_geradas"], 2);
    EXPECT_EQ(answer.body["produtos_cadastrados"], 2);

    // One line per product: the coffee's two lines are 15 units for 49,50,
    // 3,30 each. 272,13 of goods and 7,87 of freight on top make 280,00.
    // Unit costs are kept in ten-thousandths of a real.
    EXPECT_EQ(text("SELECT unidade_id || '|' || deposito_id || '|' || fornecedor_id || '|' || origem || '|' || "
                   "documento || '|' || subtotal || '|' || desconto || '|' || acrescimos || '|' || total || '|' || "
                   "status FROM compras WHERE id = " + std::to_string(purchase)),
              "1|1|" + std::to_string(supplier_) + "|NFE|NF-e 987/2|27213|0|787|28000|CONCLUIDA");
    const std::int64_t granola = integer("SELECT id FROM produtos WHERE gtin_ean = '7891234567895'");
    const std::int64_t cashew = integer("SELECT id FROM produtos WHERE codigo_fornecedor = 'CJU-2'");
    EXPECT_EQ(text("SELECT group_concat(produto_id || ':' || quantidade || ':' || custo_unitario || ':' || total, ' ') "
                   "FROM (SELECT * FROM compra_itens WHERE compra_id = " + std::to_string(purchase) + " ORDER BY id)"),
              "1:15000:33000:4950 2:6000:55000:3300 " + std::to_string(granola) + ":12000:149000:17880 " +
                  std::to_string(cashew) + ":2500:43300:1083");

    EXPECT_EQ(stock(1, 1), coffeeBefore + 15000);
    EXPECT_EQ(stock(2, 1), sugarBefore + 6000);
    EXPECT_EQ(stock(granola, 1), 12000);
    EXPECT_EQ(stock(cashew, 1), 2500);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM movimentos_estoque WHERE origem = 'COMPRA' AND referencia_id = " +
                      std::to_string(purchase)),
              4);
    // Costs follow the invoice; prices stay (the margin setting is off).
    EXPECT_EQ(text("SELECT custo || '/' || preco FROM produtos WHERE id = 1"), "330/1890");
    EXPECT_EQ(text("SELECT custo || '/' || preco FROM produtos WHERE id = 2"), "550/499");

    // New products: named and described as invoiced, sold at cost until the
    // shop prices them, coded after their id, tied to the supplier.
    EXPECT_EQ(text("SELECT nome || '|' || codigo || '|' || codigo_barras || '|' || gtin_ean || '|' || unidade || '|' || "
                   "ncm || '|' || custo || '|' || preco || '|' || fornecedor_principal_id || '|' || codigo_fornecedor || "
                   "'|' || tipo_cadastro || '|' || ativo FROM produtos WHERE id = " + std::to_string(granola)),
              "Granola tradicional 1 kg|P00" + std::to_string(granola) + "|7891234567895|7891234567895|UN|19042000|"
              "1490|1490|" + std::to_string(supplier_) + "|GRN-1|PRODUTO|1");
    EXPECT_EQ(text("SELECT nome || '|' || codigo_barras || '|' || gtin_ean || '|' || unidade || '|' || custo || '|' || "
                   "preco FROM produtos WHERE id = " + std::to_string(cashew)),
              "Castanha de caju|||KG|433|433");

    // A payable per instalment, open, with its number and due day.
    EXPECT_EQ(text("SELECT group_concat(x, ' ') FROM (SELECT tipo || ':' || status || ':' || valor || ':' || "
                   "vencimento || ':' || numero_documento || ':' || parcela || ':' || origem || ':' || "
                   "(origem_id = " + std::to_string(purchase) + ") || ':' || (fornecedor_id = " +
                   std::to_string(supplier_) + ") || ':' || unidade_id AS x FROM contas_financeiras "
                   "WHERE origem = 'COMPRA' AND origem_id = " + std::to_string(purchase) + " ORDER BY id)"),
              "DESPESA:ABERTO:14000:2025-12-20:001:1/2:COMPRA:1:1:1 DESPESA:ABERTO:14000:2026-01-20:002:2/2:COMPRA:1:1:1");

    EXPECT_EQ(text("SELECT chave_acesso || '|' || numero || '|' || serie || '|' || data_emissao || '|' || emitente_nome "
                   "|| '|' || emitente_cnpj || '|' || valor_total || '|' || protocolo || '|' || status || '|' || "
                   "unidade_id FROM notas_entrada WHERE compra_id = " + std::to_string(purchase)),
              std::string(kKnownKey) + "|987|2|2025-11-20|Distribuidora Alimentos SP|44.555.666/0001-81|28000|"
                                       "135260000123456|IMPORTADA|1");
    EXPECT_EQ(answer.body["nota_id"], integer("SELECT id FROM notas_entrada WHERE compra_id = " + std::to_string(purchase)));

    const auto list = call("GET", "/fiscal/entradas", token("admin"));
    ASSERT_EQ(list.status, 200) << list.text;
    ASSERT_EQ(list.body.size(), 1u);
    EXPECT_EQ(list.body[0]["chave_acesso"], kKnownKey);
    EXPECT_EQ(list.body[0]["valor_total"], 280.0);
    EXPECT_EQ(list.body[0]["emitente_cnpj"], "44.555.666/0001-81");
    EXPECT_EQ(list.body[0]["status"], "IMPORTADA");
    EXPECT_EQ(list.body[0]["compra_id"], purchase);
    EXPECT_EQ(list.body[0]["data_emissao"], "2025-11-20");
    EXPECT_EQ(list.body[0]["unidade"], "Loja Centro");
}

TEST_F(InvoiceImportTest, AnUnknownIssuerIsRegisteredAndOnePayableFallsDueOnTheIssueDay) {
    const auto answer = upload(kImport, invoiceXml(newSupplierInvoice()));
    ASSERT_EQ(answer.status, 201) << answer.text;
    EXPECT_EQ(text("SELECT tipo || '|' || nome || '|' || tipo_pessoa || '|' || documento || '|' || documento_digitos || "
                   "'|' || rg_ie || '|' || logradouro || '|' || numero || '|' || bairro || '|' || cidade || '|' || uf || "
                   "'|' || cep || '|' || codigo_municipio FROM contatos WHERE documento_digitos = '11222333000181'"),
              "FORNECEDOR|Atacadista Horizonte Ltda|JURIDICA|11.222.333/0001-81|11222333000181|111222333444|"
              "Rua dos Atacadistas|500|Brás|São Paulo|SP|03001-000|3550308");
    EXPECT_EQ(text("SELECT valor || ':' || vencimento || ':' || numero_documento || ':' || parcela FROM "
                   "contas_financeiras WHERE origem = 'COMPRA' AND origem_id = " +
                   std::to_string(answer.body["compra_id"].get<std::int64_t>())),
              "5000:2026-12-16:12345:");
    EXPECT_EQ(answer.body["contas_pagar_geradas"], 1);
    // The next invoice of that issuer finds the supplier just registered.
    EXPECT_NE(upload(kPreview, invoiceXml(newSupplierInvoice())).body["nota"]["fornecedor_id"], nullptr);
}

TEST_F(InvoiceImportTest, TheSameKeyIsImportedOnceUntilItsPurchaseIsReversed) {
    const std::string xml = invoiceXml(mixedInvoice());
    const auto first = upload(kImport, xml);
    ASSERT_EQ(first.status, 201) << first.text;
    const std::int64_t purchase = first.body["compra_id"];
    const std::string before = stored();

    const auto again = upload(kImport, xml);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.body["detail"], "Esta NF-e já foi importada na compra #" + std::to_string(purchase) + ".");
    EXPECT_EQ(stored(), before);
    const auto preview = upload(kPreview, xml);
    EXPECT_EQ(preview.body["avisos_validacao"],
              json::array({"Esta NF-e já foi importada na compra #" + std::to_string(purchase) + "."}));

    const auto reversal = call("POST", "/compras/" + std::to_string(purchase) + "/cancelar", token("admin"), json::object());
    ASSERT_EQ(reversal.status, 200) << reversal.text;
    EXPECT_EQ(text("SELECT status FROM notas_entrada WHERE compra_id = " + std::to_string(purchase)), "CANCELADA");
    const auto corrected = upload(kImport, xml);
    ASSERT_EQ(corrected.status, 201) << corrected.text;
    EXPECT_NE(corrected.body["compra_id"], purchase);
    // The products registered the first time are found the second time.
    EXPECT_EQ(corrected.body["produtos_cadastrados"], 0);
}

TEST_F(InvoiceImportTest, TwoImportsOfOneFileAtOnceBookItOnce) {
    const std::string xml = invoiceXml(mixedInvoice());
    const auto answers = together(2, [&] { return upload(kImport, xml); });
    std::vector<int> statuses{answers[0].status, answers[1].status};
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{201, 409}));
    EXPECT_EQ(integer("SELECT COUNT(*) FROM notas_entrada"), 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM compras"), 1);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM produtos WHERE codigo_fornecedor IN ('GRN-1', 'CJU-2')"), 2);
}

TEST_F(InvoiceImportTest, WhatIsNotAnImportableInvoiceIsRefusedAndNothingStored) {
    const std::string good = invoiceXml(mixedInvoice());
    const auto with = [](const std::function<void(TestInvoice&)>& change) {
        auto n = mixedInvoice();
        change(n);
        return invoiceXml(n);
    };
    const struct {
        const char* what;
        std::string xml;
        std::string detail;  // a prefix when it ends in a blank
    } cases[] = {
        {"a broken file", good.substr(0, 900), "O arquivo não é um XML válido (linha "},
        {"not XML at all", "%PDF-1.4 binário", "O arquivo não é um XML válido (linha "},
        {"an empty file", "", "O arquivo não é um XML válido (linha 1: Document is empty)."},
        {"a wrong check digit",
         with([](TestInvoice& n) { n.key = "41251144555666000181550020000009871102030407"; }),
         "O dígito verificador da chave de acesso não confere: a chave 41251144555666000181550020000009871102030407 "
         "deveria terminar em 6."},
        {"an older layout", with([](TestInvoice& n) { n.version = "3.10"; }),
         "Esta NF-e está no leiaute 3.10, que não é mais aceito; só o leiaute 4.00 pode ser importado."},
        {"another document type", "<?xml version=\"1.0\"?><retConsSitNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\"/>",
         "O arquivo não é uma NF-e: o documento principal é <retConsSitNFe>. Envie o XML da nota (nfeProc ou NFe), "
         "como o fornecedor o entregou."},
        {"a cancelled invoice",
         with([](TestInvoice& n) {
             n.status = "101";
             n.reason = "Cancelamento de NF-e homologado";
         }),
         "A NF-e não está autorizada: o protocolo traz a situação 101 - Cancelamento de NF-e homologado. Só uma nota "
         "autorizada pode ser importada."},
    };
    const std::string before = stored();
    for (const auto& c : cases) {
        for (const char* target : {kPreview, kImport}) {
            const auto answer = upload(target, c.xml);
            EXPECT_EQ(answer.status, 422) << c.what << " " << target << ": " << answer.text;
            const std::string detail = answer.body.value("detail", "");
            if (c.detail.back() == ' ')
                EXPECT_EQ(detail.rfind(c.detail, 0), 0u) << c.what << ": " << detail;
            else
                EXPECT_EQ(detail, c.detail) << c.what;
        }
    }
    EXPECT_EQ(stored(), before);
}

TEST_F(InvoiceImportTest, EntitiesAreRefusedAndNothingIsFetched) {
    // A local file whose contents must not come back, and a listening port
    // that must see no connection.
    const std::string secret = dir_.file("segredo.txt");
    std::ofstream(secret) << "SEGREDO-DO-SERVIDOR";
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/nfe.dtd";

    const std::string body = invoiceXml(mixedInvoice()).substr(std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n").size());
    const std::string doctype = "O arquivo traz uma declaração DOCTYPE, que uma NF-e não tem; ele não foi lido.";
    std::string laughs = "<!DOCTYPE nfeProc [<!ENTITY a \"rir\">";
    for (char e = 'b'; e <= 'j'; ++e) {
        std::string refs;
        for (int i = 0; i < 10; ++i) refs += std::string("&") + static_cast<char>(e - 1) + ";";
        laughs += std::string("<!ENTITY ") + e + " \"" + refs + "\">";
    }
    laughs += "]>";
    std::string bomb = body;
    bomb.replace(bomb.find("Distribuidora Alimentos SP"), std::string("Distribuidora Alimentos SP").size(), "&j;");
    std::string outside = body;
    outside.replace(outside.find("Distribuidora Alimentos SP"), std::string("Distribuidora Alimentos SP").size(), "&x;");
    const struct {
        const char* what;
        std::string xml;
    } cases[] = {
        {"an external entity naming a local file",
         "<?xml version=\"1.0\"?><!DOCTYPE nfeProc [<!ENTITY x SYSTEM \"file://" + secret + "\">]>" + outside},
        {"an external entity naming a URL",
         "<?xml version=\"1.0\"?><!DOCTYPE nfeProc [<!ENTITY x SYSTEM \"" + url + "\">]>" + outside},
        {"an external DTD", "<?xml version=\"1.0\"?><!DOCTYPE nfeProc SYSTEM \"" + url + "\">" + body},
        {"a parameter entity",
         "<?xml version=\"1.0\"?><!DOCTYPE nfeProc [<!ENTITY % p SYSTEM \"" + url + "\"> %p;]>" + body},
        {"nested entities", "<?xml version=\"1.0\"?>" + laughs + bomb},
    };
    const std::string before = stored();
    for (const auto& c : cases) {
        for (const char* target : {kPreview, kImport}) {
            const auto answer = upload(target, c.xml);
            EXPECT_EQ(answer.status, 422) << c.what << " " << target;
            EXPECT_EQ(answer.body.value("detail", ""), doctype) << c.what;
            EXPECT_EQ(answer.text.find("SEGREDO"), std::string::npos) << c.what;
        }
    }
    EXPECT_EQ(stored(), before);
    // Had anything connected, the connection would wait in the backlog now.
    ASSERT_EQ(::fcntl(listener, F_SETFL, O_NONBLOCK), 0);
    const int accepted = ::accept(listener, nullptr, nullptr);
    EXPECT_EQ(accepted, -1) << "the service connected to " << url;
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    if (accepted >= 0) ::close(accepted);
    ::close(listener);
}

TEST_F(InvoiceImportTest, WarningsAreShownAndDoNotStopTheImport) {
    auto bare = mixedInvoice();
    bare.withProtocol = false;
    bare.recipientCnpj = "99888777000166";
    bare.items[3].quantity = "2.5004";
    std::string xml = invoiceXml(bare);
    // The operation's nature left out: the layout breaks on line 3, and the
    // file no longer matches its signature.
    xml.erase(xml.find("<natOp>Venda de mercadoria</natOp>"), std::string("<natOp>Venda de mercadoria</natOp>").size());

    const auto preview = upload(kPreview, xml);
    ASSERT_EQ(preview.status, 200) << preview.text;
    const json expected = {
        "Esquema da NF-e, linha 3: Element 'mod': This element is not expected. Expected is ( natOp ).",
        "A assinatura digital do arquivo não confere: o conteúdo foi alterado depois de assinado.",
        "Esta NF-e não traz o protocolo de autorização (é o arquivo NFe, não o nfeProc); confira na SEFAZ se ela foi "
        "autorizada antes de pagar o fornecedor.",
        "A NF-e foi emitida para 99.888.777/0001-66, que não é o CNPJ da empresa (12.345.678/0001-90).",
        "A quantidade do item 4 (2.5004) tem mais de três casas decimais; ela entra como 2.500."};
    EXPECT_EQ(preview.body["avisos_validacao"], expected);
    EXPECT_EQ(preview.body["nota"]["protocolo"], "");

    const auto imported = upload(kImport, xml);
    ASSERT_EQ(imported.status, 201) << imported.text;
    EXPECT_EQ(text("SELECT protocolo || '|' || status FROM notas_entrada WHERE compra_id = " +
                   std::to_string(imported.body["compra_id"].get<std::int64_t>())),
              "|IMPORTADA");
}

TEST_F(InvoiceImportTest, FiguresThatDisagreeAreWarnedOfAndRefused) {
    // The broom invoice: 4 x 12,50 = 50,00, changed a figure at a time.
    const auto with = [](const std::function<void(TestInvoice&)>& change) {
        TestInvoice n = newSupplierInvoice();
        change(n);
        return n;
    };
    const std::string refused = "A NF-e não foi importada porque seus valores não conferem: ";
    const std::string nothing = " Confira o arquivo com o fornecedor; nada foi importado.";
    const struct {
        const char* name;
        TestInvoice invoice;
        std::vector<std::string> warnings;
        std::string refusal;  // empty: imported
    } cases[] = {
        {"a zero vNF with instalments", with([](TestInvoice& n) {
             n.discount = "50.00";
             n.total = "0.00";
             n.instalments = {{"001", "2027-01-15", "50.00"}};
         }),
         {"A soma das duplicatas (R$ 50,00) difere do valor da nota (R$ 0,00)."},
         refused + "A soma das duplicatas (R$ 50,00) difere do valor da nota (R$ 0,00)." + nothing},
        {"a zero vNF for goods of 50,00", with([](TestInvoice& n) {
             n.total = "0.00";
             n.instalments = {{"001", "2027-01-15", "50.00"}};
         }),
         {"O valor da nota (vNF, R$ 0,00) não confere com seus totais: produtos menos descontos, mais frete, seguro, "
          "impostos e outras despesas dão R$ 50,00.",
          "A soma das duplicatas (R$ 50,00) difere do valor da nota (R$ 0,00)."},
         refused + "O valor da nota (vNF, R$ 0,00) não confere com seus totais: produtos menos descontos, mais frete, "
                   "seguro, impostos e outras despesas dão R$ 50,00. A soma das duplicatas (R$ 50,00) difere do "
                   "valor da nota (R$ 0,00)." + nothing},
        {"an item's value that is not quantity x unit value", with([](TestInvoice& n) {
             n.items[0].total = n.goodsTotal = n.total = "60.00";
         }),
         {"O item 1 da NF-e (Vassoura de pelo) traz o valor R$ 60,00, mas 4.000 x R$ 12,50 dá R$ 50,00."},
         refused + "O item 1 da NF-e (Vassoura de pelo) traz o valor R$ 60,00, mas 4.000 x R$ 12,50 dá R$ 50,00." +
             nothing},
        {"items that do not add up to the goods' total", with([](TestInvoice& n) { n.goodsTotal = n.total = "55.00"; }),
         {"Os itens da NF-e somam R$ 50,00, mas o valor dos produtos da nota (vProd) é R$ 55,00."},
         refused + "Os itens da NF-e somam R$ 50,00, mas o valor dos produtos da nota (vProd) é R$ 55,00." + nothing},
        // 3 x 1,2345 = 3,7035: the issuer's rounding, a cent either way, is no contradiction.
        {"a value rounded by the issuer", with([](TestInvoice& n) {
             n.number = 20001;
             n.items[0].quantity = "3.0000";
             n.items[0].unitValue = "1.2345000000";
             n.items[0].total = n.goodsTotal = n.total = "3.70";
         }),
         {}, ""},
        {"a cent above", with([](TestInvoice& n) {
             n.number = 20002;
             n.items[0].quantity = "3.0000";
             n.items[0].unitValue = "1.2345000000";
             n.items[0].total = n.goodsTotal = n.total = "3.71";
         }),
         {}, ""},
        {"two cents above", with([](TestInvoice& n) {
             n.items[0].quantity = "3.0000";
             n.items[0].unitValue = "1.2345000000";
             n.items[0].total = n.goodsTotal = n.total = "3.72";
         }),
         {"O item 1 da NF-e (Vassoura de pelo) traz o valor R$ 3,72, mas 3.000 x R$ 1,2345 dá R$ 3,70."},
         refused + "O item 1 da NF-e (Vassoura de pelo) traz o valor R$ 3,72, mas 3.000 x R$ 1,2345 dá R$ 3,70." +
             nothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xml = invoiceXml(c.invoice);
        const auto preview = upload(kPreview, xml);
        ASSERT_EQ(preview.status, 200) << preview.text;
        EXPECT_EQ(preview.body["avisos_validacao"], json(c.warnings));
        const std::string before = stored();
        const auto imported = upload(kImport, xml);
        if (c.refusal.empty()) {
            ASSERT_EQ(imported.status, 201) << imported.text;
            const std::string p = std::to_string(imported.body["compra_id"].get<std::int64_t>());
            EXPECT_EQ(text("SELECT custo_unitario || ':' || total FROM compra_itens WHERE compra_id = " + p),
                      "12345:" + c.invoice.items[0].total.substr(0, 1) + c.invoice.items[0].total.substr(2));
            EXPECT_EQ(text("SELECT total || ':' || acrescimos || ':' || desconto FROM compras WHERE id = " + p),
                      c.invoice.total.substr(0, 1) + c.invoice.total.substr(2) + ":0:0");
        } else {
            EXPECT_EQ(imported.status, 422);
            EXPECT_EQ(imported.body["detail"], c.refusal);
            EXPECT_EQ(stored(), before);
        }
    }

    // Instalments that disagree with vNF do not matter when no payables are
    // booked from them.
    auto unpaid = newSupplierInvoice();
    unpaid.instalments = {{"001", "2027-01-15", "45.00"}};
    const auto imported = upload(
        "/fiscal/entrada/xml/importar?unidade_id=1&deposito_id=1&atualizar_custo=true&cadastrar_produtos=true"
        "&gerar_financeiro=false",
        invoiceXml(unpaid));
    ASSERT_EQ(imported.status, 201) << imported.text;
    EXPECT_EQ(imported.body["contas_pagar_geradas"], 0);
}

TEST_F(InvoiceImportTest, AnItemInBoxesMatchedToAProductSoldByTheUnitIsWarnedOf) {
    auto n = mixedInvoice();
    n.items[0].unit = "CX";
    const std::string xml = invoiceXml(n);
    const auto preview = upload(kPreview, xml);
    ASSERT_EQ(preview.status, 200) << preview.text;
    EXPECT_EQ(preview.body["avisos_validacao"],
              json::array({"O item 1 (CAFE TORRADO 500G) vem em CX e foi associado a Café torrado 500 g, vendido em UN: "
                           "a quantidade entra como está (10.000 UN); confira a conversão antes de confirmar."}));
    // The user was told; the import books what the invoice says.
    EXPECT_EQ(upload(kImport, xml).status, 201);
}

TEST_F(InvoiceImportTest, ChoicesOfTheImport) {
    const std::string before = stored();
    const auto refused = upload(
        "/fiscal/entrada/xml/importar?unidade_id=1&deposito_id=1&atualizar_custo=true&cadastrar_produtos=false"
        "&gerar_financeiro=true",
        invoiceXml(mixedInvoice()));
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.body["detail"],
              "2 itens da nota não têm produto cadastrado: item 3 (Granola tradicional 1 kg), item 4 (Castanha de "
              "caju). Cadastre-os ou importe com \"Produtos novos: Cadastrar automaticamente\"; nada foi importado.");
    EXPECT_EQ(stored(), before);

    // Without registering, an invoice whose items all match is imported;
    // without payables, none is created; without cost updates, costs stay.
    auto known = mixedInvoice();
    known.items.resize(2);
    known.goodsTotal = known.total = "65.00";
    known.freight = "0.00";
    known.instalments = {{"001", "2025-12-20", "65.00"}};
    const auto answer = upload(
        "/fiscal/entrada/xml/importar?unidade_id=1&deposito_id=2&atualizar_custo=false&cadastrar_produtos=false"
        "&gerar_financeiro=false",
        invoiceXml(known));
    ASSERT_EQ(answer.status, 201) << answer.text;
    EXPECT_EQ(answer.body["contas_pagar_geradas"], 0);
    EXPECT_EQ(answer.body["produtos_cadastrados"], 0);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM contas_financeiras WHERE origem = 'COMPRA'"), 0);
    EXPECT_EQ(text("SELECT custo FROM produtos WHERE id = 1"), "1190");
    EXPECT_EQ(text("SELECT deposito_id || '|' || total FROM compras WHERE id = " +
                   std::to_string(answer.body["compra_id"].get<std::int64_t>())),
              "2|6500");

    EXPECT_EQ(upload("/fiscal/entrada/xml/importar?unidade_id=1&deposito_id=1&gerar_financeiro=talvez",
                     invoiceXml(newSupplierInvoice()))
                  .status,
              400);
    const auto otherUnit = upload("/fiscal/entrada/xml/importar?unidade_id=1&deposito_id=3", invoiceXml(newSupplierInvoice()));
    EXPECT_EQ(otherUnit.status, 422);
    EXPECT_EQ(otherUnit.body["detail"], "O depósito informado não pertence a esta unidade.");
}

TEST_F(InvoiceImportTest, AFailureHalfWayLeavesNothingBehind) {
    // The last item's barcode is a service's: by then the supplier and two
    // products would have been registered, and the booking refuses it.
    const std::int64_t service = integer("SELECT id FROM produtos WHERE tipo_cadastro = 'SERVICO' ORDER BY id LIMIT 1");
    exec("UPDATE produtos SET codigo_barras = '7890000000017' WHERE id = " + std::to_string(service));
    auto n = mixedInvoice();
    n.issuerCnpj = "11222333000181";
    n.state = 35;
    n.yearMonth = "2612";
    n.series = 1;
    n.number = 12345;
    n.randomCode = "87654321";
    n.items[4].ean = "7890000000017";
    const std::string before = stored();
    const auto answer = upload(kImport, invoiceXml(n));
    EXPECT_EQ(answer.status, 422) << answer.text;
    EXPECT_EQ(answer.body["detail"], "O cadastro Entrega em domicílio é um serviço; serviços não entram no estoque.");
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(integer("SELECT COUNT(*) FROM contatos WHERE documento_digitos = '11222333000181'"), 0);
}

TEST_F(InvoiceImportTest, TheFileSizeAndThePartAreChecked) {
    const std::string before = stored();
    const std::string large = invoiceXml(mixedInvoice()) + "<!--" + std::string(10u << 20, 'x') + "-->";
    const auto tooLarge = upload(kImport, large);
    EXPECT_EQ(tooLarge.status, 413);
    EXPECT_EQ(tooLarge.body["detail"], "O arquivo enviado excede o limite de 10 MiB.");
    EXPECT_EQ(upload(kPreview, large).status, 413);

    http::Request noFile{"POST", kPreview, {{"Host", kServiceHost}},
                         "--NotaFiscalXyZ\r\nContent-Disposition: form-data; name=\"outro\"\r\n\r\nx\r\n--NotaFiscalXyZ--\r\n"};
    noFile.headers.emplace_back("Authorization", "Bearer " + token("admin"));
    noFile.headers.emplace_back("Content-Type", kTestFormType);
    const auto missing = send(noFile);
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(missing.body["detail"], "Envie o arquivo no campo \"file\" do formulário.");
    EXPECT_EQ(stored(), before);
}

TEST_F(InvoiceImportTest, WhoMayImportAndWhoSeesTheImports) {
    const struct {
        const char* user;
        int preview, import;
    } cases[] = {
        {"caixa", 403, 403},
        {"financeiro", 403, 403},  // sees purchases, buys nothing
        {"estoquista", 200, 403},  // buys for unit 2 only
    };
    for (const auto& c : cases) {
        EXPECT_EQ(upload(kPreview, invoiceXml(newSupplierInvoice()), c.user).status, c.preview) << c.user;
        EXPECT_EQ(upload(kImport, invoiceXml(newSupplierInvoice()), c.user).status, c.import) << c.user;
    }
    ASSERT_EQ(upload(kImport, invoiceXml(mixedInvoice())).status, 201);
    const auto second = upload("/fiscal/entrada/xml/importar?unidade_id=2&deposito_id=3", invoiceXml(newSupplierInvoice()),
                               "estoquista");
    ASSERT_EQ(second.status, 201) << second.text;

    const auto all = call("GET", "/fiscal/entradas", token("admin"));
    ASSERT_EQ(all.body.size(), 2u);
    EXPECT_EQ(all.body[0]["chave_acesso"], kUnknownKey) << "newest first";
    EXPECT_EQ(all.body[1]["chave_acesso"], kKnownKey);
    const auto own = call("GET", "/fiscal/entradas", token("estoquista"));
    ASSERT_EQ(own.body.size(), 1u);
    EXPECT_EQ(own.body[0]["unidade"], "Loja Shopping");
    EXPECT_EQ(call("GET", "/fiscal/entradas", token("financeiro")).body.size(), 2u);
    EXPECT_EQ(call("GET", "/fiscal/entradas", token("caixa")).status, 403);
}

}  // namespace
}  // namespace mervana::service::testing
