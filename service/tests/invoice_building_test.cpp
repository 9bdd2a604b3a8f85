// An outgoing invoice built from a finalised order: its figures worked out by
// hand (see invoice_fixture.hpp), its key, its taxes by regime, in and out of
// the state, what homologation requires, and every reason that blocks one.

#include "service/src/core/api_error.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/fiscal/fiscal_config.hpp"
#include "service/src/fiscal/nfe_building.hpp"
#include "service/src/fiscal/nfe_schemas.hpp"
#include "service/src/fiscal/nfe_text.hpp"
#include "service/tests/support/authoriser_standin.hpp"
#include "service/tests/support/invoice_fixture.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <regex>

namespace mervana::service::testing {
namespace {

// The text of the first element of that name after `from`; "" when none.
std::string field(const std::string& xml, const std::string& tag, std::size_t from = 0) {
    // The search text has the closing bracket, so an element written with attributes does not
    // match. A `from` of npos, left by an earlier failed search, also finds nothing and gives "",
    // so a missing section shows up as a wrong value.
    const auto start = xml.find("<" + tag + ">", from);
    if (start == std::string::npos) return "";
    // The 2 counts the angle brackets: for cNF the opening tag is 3 + 2 = 5 characters long.
    const auto begin = start + tag.size() + 2;
    return xml.substr(begin, xml.find("</" + tag + ">", begin) - begin);
}

// Counts over the whole text, so a per-line element of a two-line order must come out as 2. Moving
// on by one character is enough, since the tags searched for cannot overlap themselves.
std::size_t occurrences(const std::string& xml, const std::string& text) {
    std::size_t n = 0;
    for (auto at = xml.find(text); at != std::string::npos; at = xml.find(text, at + 1)) ++n;
    return n;
}

// The check digit written out apart from the service: weights 2 to 9 from
// the right, a remainder below 2 gives 0.
int checkDigit(const std::string& first43) {
    // Example with "12": the 2 has weight 2 and the 1 has weight 3, so the sum is 4 + 3 = 7 and
    // the digit is 11 - 7 = 4. A remainder of 1 would give 10, which is no single digit, hence the
    // rule of 0.
    int sum = 0, weight = 2;
    for (auto it = first43.rbegin(); it != first43.rend(); ++it) {
        sum += (*it - '0') * weight;
        // Eight weights go round, so the ninth digit from the right has weight 2 again.
        weight = weight == 9 ? 2 : weight + 1;
    }
    return sum % 11 < 2 ? 0 : 11 - sum % 11;
}

// The schema requires a Signature after infNFe (and infNFeSupl): an unsigned
// invoice is checked with one of the right shape in its place.
std::string withPlaceholderSignature(std::string xml) {
    // The 6 is the length of "</NFe>": the text must end in exactly that tag, with nothing after
    // it, or the block lands in the middle of a tag. The values only have to satisfy the schema's
    // types; no signature is checked here.
    xml.insert(xml.size() - 6,
               "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
               "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
               "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
               "<Reference URI=\"#a\"><Transforms>"
               "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
               "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
               "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
               "<DigestValue>AAAA</DigestValue></Reference></SignedInfo><SignatureValue>AAAA</SignatureValue>"
               "<KeyInfo><X509Data><X509Certificate>AAAA</X509Certificate></X509Data></KeyInfo></Signature>");
    return xml;
}

// Calls the building functions directly instead of through a request, so a test sees the unsigned
// XML and can choose the invoice number. Both helpers open their own connection and load the
// fiscal configuration again, so changes a test makes with exec just before are taken into
// account.
class InvoiceBuilding : public InvoiceTest {
protected:
    BuiltInvoice build(std::int64_t order, std::int64_t number = 1) {
        auto connection = db_->connect();
        Sql sql(*connection);
        const FiscalConfig config = loadFiscalConfig(sql);
        // The draft also takes config_, the service's own settings, from which the NFC-e test gets
        // its addresses.
        InvoiceDraft draft = draftInvoice(sql, order, config, config_);
        // The number has to be set before buildInvoice, because it goes into the access key as
        // well as into nNF.
        draft.number = number;
        return buildInvoice(sql, draft, config);
    }
    // Returns the reasons in the order invoiceBlockers gives them; the tests compare whole
    // vectors, so that order is part of what they check.
    std::vector<std::string> blockers(std::int64_t order) {
        auto connection = db_->connect();
        Sql sql(*connection);
        return invoiceBlockers(sql, order, loadFiscalConfig(sql));
    }
};

TEST_F(InvoiceBuilding, AnInvoiceInsideTheStateUnderTheSimplesNacional) {
    prepareEmitter(1);
    // Only coffee loses its own PIS and COFINS codes. Rice keeps its codes, so one invoice shows
    // both the regime's default and a product's override.
    exec("UPDATE produtos SET cst_pis = '', cst_cofins = '' WHERE id = 1");
    const auto order = finalisedOrder();
    // A number of four digits makes the padding visible: nine digits in the key, none added in
    // nNF.
    const BuiltInvoice built = build(order, 1234);
    const std::string& xml = built.xml;

    // In cents: 3780 + 2790 - 105 - 165 = 6300.
    EXPECT_EQ(built.totalCents, 6300);
    // The key: SP (35), year and month of issue, the CNPJ, model 55, series
    // 001, number 000001234, emission type 1, the random code, the digit.
    ASSERT_EQ(built.accessKey.size(), 44u);
    // The code is random, so it is read back from the XML and used to work out the expected key.
    const std::string cNF = field(xml, "cNF");
    ASSERT_TRUE(std::regex_match(cNF, std::regex("[0-9]{8}"))) << cNF;
    const std::string issued = field(xml, "dhEmi");
    ASSERT_TRUE(std::regex_match(issued, std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-5][0-9]-03:00")))
        << issued;
    // An issue time starting 2026-12 gives "26" from position 2 and "12" from position 5, the
    // key's AAMM part.
    const std::string first43 = "35" + issued.substr(2, 2) + issued.substr(5, 2) + kEmitterCnpj + "55" + "001" +
                                "000001234" + "1" + cNF;
    // The 43 digits and the check digit make the 44 asserted above; the digit comes from
    // checkDigit, so an error in the service's own calculation cannot hide itself.
    EXPECT_EQ(built.accessKey, first43 + std::to_string(checkDigit(first43)));
    EXPECT_NE(xml.find("<infNFe versao=\"4.00\" Id=\"NFe" + built.accessKey + "\">"), std::string::npos);
    // Position 43 is the last character of the key, so the digit in the body and the one in the
    // key must agree.
    EXPECT_EQ(field(xml, "cDV"), built.accessKey.substr(43));
    EXPECT_EQ(field(xml, "nNF"), "1234");

    // The client is in the emitter's own state, hence 1; a sale to another state gives 2, as the
    // regime table further down checks.
    EXPECT_EQ(field(xml, "idDest"), "1");
    EXPECT_EQ(field(xml, "tpAmb"), "2");
    EXPECT_EQ(field(xml, "indFinal"), "1");
    EXPECT_EQ(field(xml, "CPF"), "12345678909");
    // Code 9 marks a recipient who is not an ICMS taxpayer, which goes with the CPF and the final
    // consumer flag above.
    EXPECT_EQ(field(xml, "indIEDest"), "9");
    EXPECT_EQ(occurrences(xml, "<CFOP>5102</CFOP>"), 2u);
    EXPECT_EQ(occurrences(xml, "<ICMSSN102><orig>0</orig><CSOSN>102</CSOSN></ICMSSN102>"), 2u);
    // The Simples Nacional pays PIS and COFINS inside its single tax: CST 49
    // with no value, unless the product gives its own (rice: CST 01 at
    // 1,65 % of 26,25 = 0,433 -> 0,43).
    const auto riceAt = xml.find("<det nItem=\"2\">");
    // Equal positions mean that the first PIS group in the document, coffee's, is exactly this
    // one. Were both texts absent, both searches would give npos and agree; the next check fails
    // in that case.
    EXPECT_EQ(xml.find("<PIS><PISOutr><CST>49</CST><vBC>0.00</vBC><pPIS>0.0000</pPIS><vPIS>0.00</vPIS></PISOutr></PIS>"),
              xml.find("<PIS>"));
    EXPECT_LT(xml.find("<PISOutr>"), riceAt);
    // Starting at the second line skips coffee's vPIS of 0.00, which would otherwise be found
    // first.
    EXPECT_EQ(field(xml, "vPIS", riceAt), "0.43");
    // The total is the sum of the lines: 0.00 for coffee and 0.43 for rice.
    EXPECT_EQ(field(xml, "vPIS", xml.find("<ICMSTot>")), "0.43");

    // The lines: coffee 2 x 18,90 less its share 1,05; rice 27,90 less 1,65.
    const auto coffee = xml.find("<det nItem=\"1\">");
    const auto rice = xml.find("<det nItem=\"2\">");
    // Stops here if the second line is missing, as every later search starting from it would only
    // give "".
    ASSERT_NE(rice, std::string::npos);
    // Quantities and unit prices have four decimals, amounts of money two.
    EXPECT_EQ(field(xml, "qCom", coffee), "2.0000");
    EXPECT_EQ(field(xml, "vUnCom", coffee), "18.9000");
    EXPECT_EQ(field(xml, "vProd", coffee), "37.80");
    EXPECT_EQ(field(xml, "vDesc", coffee), "1.05");
    EXPECT_EQ(field(xml, "vProd", rice), "27.90");
    EXPECT_EQ(field(xml, "vDesc", rice), "1.65");
    EXPECT_EQ(field(xml, "NCM", rice), "09012100");

    // vProd and vDesc also occur in each line, so the totals are looked up from the start of their
    // own group.
    const auto totals = xml.find("<ICMSTot>");
    EXPECT_EQ(field(xml, "vProd", totals), "65.70");
    // 1.05 + 1.65 = 2.70, and 65.70 - 2.70 leaves the 63.00 of vNF.
    EXPECT_EQ(field(xml, "vDesc", totals), "2.70");
    EXPECT_EQ(field(xml, "vNF", totals), "63.00");
    // CSOSN 102 states no ICMS amount on the lines, so there is nothing to add up.
    EXPECT_EQ(field(xml, "vICMS", totals), "0.00");
    EXPECT_EQ(field(xml, "tPag"), "01");
    EXPECT_EQ(field(xml, "vPag"), "63.00");
    EXPECT_EQ(xml.find("<Signature"), std::string::npos);  // not signed yet
}

TEST_F(InvoiceBuilding, TheNormalRegimeWritesTheTaxesOfEachLine) {
    // Regime 3 takes its taxes from each product's own codes and rates, where the Simples test
    // above expected no ICMS value.
    prepareEmitter(3);
    const std::string xml = build(finalisedOrder()).xml;
    const auto coffee = xml.find("<det nItem=\"1\">");
    const auto rice = xml.find("<det nItem=\"2\">");
    // Coffee: base 36,75; ICMS 18 % = 6,615 -> 6,62; PIS 1,65 % = 0,606 ->
    // 0,61; COFINS 7,6 % = 2,793 -> 2,79.
    EXPECT_NE(xml.find("<ICMS00><orig>0</orig><CST>00</CST><modBC>3</modBC><vBC>36.75</vBC><pICMS>18.0000</pICMS>"
                       "<vICMS>6.62</vICMS></ICMS00>",
                       coffee),
              std::string::npos);
    // The base is the line after its discount, 37.80 - 1.05 = 36.75, not the gross value.
    EXPECT_EQ(field(xml, "vPIS", coffee), "0.61");
    EXPECT_EQ(field(xml, "vCOFINS", coffee), "2.79");
    // Rice: base 26,25; ICMS 4,725 -> 4,73; PIS 0,433 -> 0,43; COFINS 1,995 -> 2,00.
    EXPECT_EQ(field(xml, "vICMS", rice), "4.73");
    EXPECT_EQ(field(xml, "pPIS", rice), "1.6500");
    EXPECT_EQ(field(xml, "vPIS", rice), "0.43");
    EXPECT_EQ(field(xml, "vCOFINS", rice), "2.00");
    const auto totals = xml.find("<ICMSTot>");
    // 36.75 + 26.25 = 63.00: the discounted bases add up to the invoice's total.
    EXPECT_EQ(field(xml, "vBC", totals), "63.00");
    // The sum of the rounded lines, 6.62 + 4.73 = 11.35. Taking 18 % of 63.00 at once would give
    // 11.34, so the total has to be added up from the lines or it would contradict them.
    EXPECT_EQ(field(xml, "vICMS", totals), "11.35");
    // 0.61 + 0.43 = 1.04, and for COFINS below 2.79 + 2.00 = 4.79.
    EXPECT_EQ(field(xml, "vPIS", totals), "1.04");
    EXPECT_EQ(field(xml, "vCOFINS", totals), "4.79");
    EXPECT_EQ(field(xml, "vNF", totals), "63.00");
    EXPECT_EQ(field(xml, "CRT"), "3");
}

TEST_F(InvoiceBuilding, EachRegimeInAndOutOfTheStatePassesTheSchema) {
    // The regime alone decides the ICMS group, and the destination alone decides the CFOP's first
    // digit (5 inside the state, 6 outside) and idDest.
    const struct {
        int crt;
        bool rio;
        const char* cfop;
        const char* idDest;
        const char* icmsGroup;
    } cases[] = {
        {1, false, "5102", "1", "<ICMSSN102>"}, {2, false, "5102", "1", "<ICMSSN102>"},
        {4, false, "5102", "1", "<ICMSSN102>"}, {3, false, "5102", "1", "<ICMS00>"},
        {1, true, "6102", "2", "<ICMSSN102>"},  {3, true, "6102", "2", "<ICMS00>"},
    };
    // Holds the Rio client's id once it exists, so that the two cases that need it share one
    // registration.
    std::int64_t rio = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("CRT " + std::to_string(c.crt) + (c.rio ? " to Rio" : " in São Paulo"));
        // Called again for every case, so each one builds under its own regime on the same
        // database.
        prepareEmitter(c.crt);
        if (c.rio && rio == 0) rio = clientInRio();
        const std::string xml = build(finalisedOrder(c.rio ? rio : 0)).xml;
        EXPECT_EQ(field(xml, "idDest"), c.idDest);
        // Two lines in the order, so both the CFOP and the tax group must occur twice; a single
        // line treated differently would give 1.
        EXPECT_EQ(occurrences(xml, std::string("<CFOP>") + c.cfop + "</CFOP>"), 2u);
        EXPECT_EQ(occurrences(xml, c.icmsGroup), 2u);
        // The emitter's CNPJ, IE and UF come earlier in the document, so the recipient's are
        // searched for from its own group onwards.
        if (c.rio) {
            // A company paying ICMS: its registration, and no final consumer.
            EXPECT_EQ(field(xml, "CNPJ", xml.find("<dest>")), "11444777000161");
            EXPECT_EQ(field(xml, "indIEDest"), "1");
            EXPECT_EQ(field(xml, "IE", xml.find("<dest>")), "12345678");
            EXPECT_EQ(field(xml, "indFinal"), "0");
            EXPECT_EQ(field(xml, "UF", xml.find("<enderDest>")), "RJ");
        }
        // buildInvoice checked it already; this is the same check on the text.
        EXPECT_EQ(nfeSchemaErrors(XmlDocument::parse(withPlaceholderSignature(xml)), 5), std::vector<std::string>{});
    }
}

// The NFC-e at the counter: model 65 in the key, the consumer's receipt
// printed as such, in person, and the QR code signed with the company's
// security code (its hash worked out here by sha1sum, apart from the service),
// valid against the schema like the NF-e.
TEST_F(InvoiceBuilding, AnNfceCarriesItsQrCodeSignedWithTheSecurityCode) {
    prepareEmitter(1);
    // The code goes in through the service and not through exec, because the service is what seals
    // it. The identifier has leading zeros on purpose: the QR code must carry it as "1".
    const auto saved = call("PUT", "/fiscal/config", token("admin"),
                            {{"modelo", 65}, {"csc_id", "000001"}, {"csc", "0123456789ABCDEF0123456789ABCDEF0123"}});
    ASSERT_EQ(saved.status, 200) << saved.text;
    // The default of false makes a missing field fail the check as well.
    EXPECT_EQ(saved.body.value("csc_configurado", false), true);
    EXPECT_EQ(saved.body.dump().find("0123456789ABCDEF"), std::string::npos);  // the code is never answered
    // The stored code is sealed, not the code itself.
    EXPECT_EQ(text("SELECT instr(csc_selado, '0123456789ABCDEF') FROM fiscal_config"), "0");

    // Every authoriser address at a local one, as in every test: the QR
    // code's and the key lookup's go under it too.
    config_.nfeAuthoriserUrl = "https://127.0.0.1:9";
    const auto invoice = build(finalisedOrder());
    const std::string& xml = invoice.xml;
    // State 2, year and month 4 and CNPJ 14 take up the first 20 digits, so the model is at
    // position 20.
    EXPECT_EQ(invoice.accessKey.substr(20, 2), "65");
    EXPECT_EQ(field(xml, "mod"), "65");
    // Print format 4 is the NFC-e's own receipt, and presence 1 below is a sale made in person.
    EXPECT_EQ(field(xml, "tpImp"), "4");
    EXPECT_EQ(field(xml, "indFinal"), "1");
    EXPECT_EQ(field(xml, "indPres"), "1");
    EXPECT_EQ(field(xml, "urlChave"), "https://127.0.0.1:9/nfce/consulta");

    const std::string qr = field(xml, "qrCode");
    const std::string prefix = "https://127.0.0.1:9/nfce/qrcode?p=";
    // rfind with position 0 only matches at the start, so this asks whether the address begins
    // with the prefix.
    ASSERT_EQ(qr.rfind(prefix, 0), 0u) << qr;
    // key | version 2 | homologation 2 | CSC id without leading zeros | hash
    const std::string signedPart = invoice.accessKey + "|2|2|1";
    // One character more than the signed part is compared, to make sure that a separator stands
    // between it and the hash.
    ASSERT_EQ(qr.substr(prefix.size(), signedPart.size() + 1), signedPart + "|") << qr;
    // The security code is joined straight on to the signed part, with no separator, and is not in
    // the QR code itself. The quotes keep the shell from reading the bars as pipes, and printf
    // adds no newline, which would change the hash.
    const auto hash = runCommand("printf '%s' '" + signedPart + "0123456789ABCDEF0123456789ABCDEF0123' | sha1sum");
    ASSERT_EQ(hash.status, 0);
    // sha1sum prints the 40 hexadecimal digits first and a file name after them.
    std::string expected = hash.output.substr(0, 40);
    // Both hashes are put in capitals, so the test leaves open which case the service writes.
    for (auto& ch : expected) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // Takes everything after the separator, so anything added behind the hash would also fail.
    std::string given = qr.substr(prefix.size() + signedPart.size() + 1);
    for (auto& ch : given) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(given, expected);

    EXPECT_EQ(nfeSchemaErrors(XmlDocument::parse(withPlaceholderSignature(xml)), 5), std::vector<std::string>{});
}

TEST_F(InvoiceBuilding, HomologationReplacesTheFirstDescriptionAndTheRecipientsName) {
    prepareEmitter(1);
    const auto order = finalisedOrder();
    // The same order is built under both environments, so the differences come from the
    // configuration alone.
    const std::string test = build(order).xml;
    const std::string notice = "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
    EXPECT_EQ(field(test, "xProd", test.find("<det nItem=\"1\">")), notice);
    // Only the first line gives up its description; the second keeps the product's own.
    EXPECT_NE(field(test, "xProd", test.find("<det nItem=\"2\">")), notice);
    EXPECT_EQ(field(test, "xNome", test.find("<dest>")), "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL");

    // The next build loads the configuration again and so already works in production.
    exec("UPDATE fiscal_config SET ambiente = 'PRODUCAO', producao_disponivel = 1");
    const std::string real = build(order).xml;
    EXPECT_EQ(field(real, "tpAmb"), "1");
    EXPECT_EQ(field(real, "xNome", real.find("<dest>")), "Ana Souza");
    // Looks through the whole document, so a notice left in some other element would be found too.
    EXPECT_EQ(occurrences(real, "HOMOLOGACAO"), 0u);
}

TEST_F(InvoiceBuilding, PaymentFollowsTheOrdersForm) {
    prepareEmitter(1);
    // Codes of the layout's payment table: 01 cash, 17 PIX, 03 credit card. indPag 0 is payment at
    // sight, which holds for all three.
    const struct {
        const char* form;
        const char* tPag;
        const char* indPag;
    } cases[] = {{"DINHEIRO", "01", "0"}, {"PIX", "17", "0"}, {"CARTAO", "03", "0"}};
    for (const auto& c : cases) {
        // Every form gets an order of its own, finalised the usual way first; only the stored form
        // is changed afterwards, so the amount stays 63.00.
        const auto order = finalisedOrder();
        exec("UPDATE pedidos_venda SET forma_pagamento = '" + std::string(c.form) + "' WHERE id = " + std::to_string(order));
        const std::string xml = build(order).xml;
        EXPECT_EQ(field(xml, "tPag"), c.tPag) << c.form;
        EXPECT_EQ(field(xml, "indPag"), c.indPag) << c.form;
        EXPECT_EQ(field(xml, "vPag"), "63.00") << c.form;
        // Compares two truth values, so it fails when a card sale lacks the group and also when
        // another form has it.
        EXPECT_EQ(xml.find("<card>") != std::string::npos, std::string(c.form) == "CARTAO") << c.form;
    }
}

TEST_F(InvoiceBuilding, EveryReasonThatBlocksAnOrderIsSaidOnItsOwnLine) {
    prepareEmitter(1);
    const auto ready = finalisedOrder();
    // Starts from an order with no reasons against it, so each one listed further down comes from
    // the changes made in between.
    EXPECT_EQ(blockers(ready), std::vector<std::string>{});

    // An order left open in an otherwise complete setup gives this one reason and no others.
    const auto open = created(orderBody({line(kCoffee, 1, 18.90)}, {{"cliente_id", client("Ana Souza")}}));
    EXPECT_EQ(blockers(open),
              std::vector<std::string>{"O pedido #" + std::to_string(open) +
                                       " não está finalizado (situação ABERTO): só um pedido finalizado recebe NF-e."});

    // Nine faults are made in all, but eight lines are expected: the missing street and the
    // municipality code, five digits instead of seven, share the line about the emitter's address.
    exec("UPDATE fiscal_config SET habilitado = 0, inscricao_estadual = '', logradouro = '', codigo_municipio = '35503'");
    exec("DELETE FROM fiscal_certificado");
    exec("UPDATE produtos SET ncm = '' WHERE id = 3");
    exec("UPDATE produtos SET csosn = '101' WHERE id = 1");
    // The document is stored as typed and as digits; both are emptied so that neither can supply a
    // valid CPF.
    exec("UPDATE contatos SET documento = '', documento_digitos = '', bairro = '' WHERE nome = 'Ana Souza'");
    // The names are read from the database, so the expected texts follow the demo shop's data.
    const std::string cafe = text("SELECT nome FROM produtos WHERE id = 1");
    const std::string arroz = text("SELECT nome FROM produtos WHERE id = 3");
    // The reasons run from the module and certificate to the emitter, the client and then the
    // products, which makes the list readable from the top down.
    EXPECT_EQ(blockers(ready),
              (std::vector<std::string>{
                  "O módulo fiscal está desligado: ligue-o na configuração fiscal.",
                  "Nenhum certificado A1 instalado: instale o certificado na configuração fiscal.",
                  "A inscrição estadual do emitente não foi informada na configuração fiscal.",
                  "Endereço do emitente incompleto na configuração fiscal: falta logradouro e código IBGE do município "
                  "(7 dígitos, do estado SP).",
                  "O cliente Ana Souza não tem CPF ou CNPJ válido no cadastro.",
                  "O cliente Ana Souza está com o endereço incompleto: falta bairro.",
                  "O produto " + cafe + " tem CSOSN 101, que este sistema não emite (aceitos: 102, 103, 300, 400, 500 e 900).",
                  "O produto " + arroz + " está sem NCM (8 dígitos).",
              }));

    // buildInvoice refuses with the same reasons.
    try {
        // Must throw; reaching the next line is the failure. Another type of exception is not
        // caught here and fails the test as well.
        build(ready);
        ADD_FAILURE() << "built";
    } catch (const ApiError& e) {
        EXPECT_EQ(e.status(), 422);
        // The reasons follow the title on lines of their own, in the same order as in the list
        // above, so checking the start is enough.
        EXPECT_EQ(std::string(e.what()).rfind("NF-e bloqueada:\nO módulo fiscal está desligado", 0), 0u) << e.what();
    }
}

TEST_F(InvoiceBuilding, AnOrderWithAStandingInvoiceOrWithoutClientIsBlocked) {
    prepareEmitter(1);
    const auto order = finalisedOrder();
    // The row is written directly, so a standing invoice exists without any authoriser. Its number
    // 7 and series 1 are what the message has to quote.
    exec("INSERT INTO notas_saida (pedido_id, modelo, serie, numero, ambiente, chave_acesso, status, xml, valor, criado_em) "
         "VALUES (" + std::to_string(order) + ", 55, 1, 7, 'HOMOLOGACAO', '', 'AUTORIZADA', '<NFe/>', 6300, '2026-12-18T10:00:00')");
    EXPECT_EQ(blockers(order), std::vector<std::string>{"O pedido #" + std::to_string(order) +
                                                        " já tem a NF-e nº 7 série 1 autorizada."});
    // No condition is needed, because the table holds this one row. A pending invoice blocks like
    // an authorised one, since its number may yet turn out to be authorised.
    exec("UPDATE notas_saida SET status = 'PENDENTE'");
    EXPECT_EQ(blockers(order), std::vector<std::string>{"O pedido #" + std::to_string(order) +
                                                        " já tem a NF-e nº 7 aguardando a resposta da SEFAZ."});
    // A rejected try stands in nobody's way.
    exec("UPDATE notas_saida SET status = 'REJEITADA'");
    EXPECT_EQ(blockers(order), std::vector<std::string>{});

    // Done while the invoice is rejected, so the missing client is the only reason left.
    exec("UPDATE pedidos_venda SET cliente_id = NULL WHERE id = " + std::to_string(order));
    EXPECT_EQ(blockers(order), std::vector<std::string>{"O pedido #" + std::to_string(order) +
                                                        " não tem cliente: a NF-e precisa do destinatário."});
}

TEST(InvoiceText, TextsAreMadeFitForTheLayout) {
    // Runs of blanks become one, dashes and curly quotes become plain ones, and the emoji goes
    // together with the double blank it would leave. The cut comes before the last trim: "Ab  cd"
    // becomes "Ab cd", its first three characters are "Ab ", and the result is "Ab".
    const struct {
        const char* typed;
        std::size_t most;
        const char* fit;
    } cases[] = {
        {"  Café   torrado\n moído ", 60, "Café torrado moído"},
        {"Arroz – tipo 1 “premium”", 60, "Arroz - tipo 1 \"premium\""},
        {"Chá 🍵 verde", 60, "Chá verde"},
        {"Abcdef", 3, "Abc"},
        {"Ab  cd", 3, "Ab"},
        {"\t\n", 10, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(nfeText(c.typed, c.most), c.fit) << c.typed;
    // The ampersand must not be escaped after the others, or the "&lt;" just written would turn
    // into "&amp;lt;".
    EXPECT_EQ(xmlEscaped("A&B <C> \"d\" 'e'"), "A&amp;B &lt;C&gt; &quot;d&quot; &apos;e&apos;");
    EXPECT_EQ(decimalCents(6300), "63.00");
    // Below one real both the whole part and the tens of cents need their zero: 5 becomes "0.05",
    // not "0.5".
    EXPECT_EQ(decimalCents(5), "0.05");
    EXPECT_EQ(decimalTenThousandths(1250), "0.1250");
    // 2500 thousandths are 2.5, written with four decimals like the ten-thousandths above, so the
    // last digit is an added zero.
    EXPECT_EQ(decimalThousandths(2500), "2.5000");
}

TEST(InvoiceRandomCode, EightDigitsThatAreNeverTheNumber) {
    // The loop counter serves as the invoice number, so small numbers are tried, which look like
    // codes with many leading zeros.
    for (int i = 0; i < 200; ++i) {
        const std::string code = newInvoiceRandomCode(i);
        ASSERT_TRUE(std::regex_match(code, std::regex("[0-9]{8}"))) << code;
        // Compared as numbers: "00000007" reads as 7 and would count as equal to invoice 7,
        // although the texts differ.
        EXPECT_NE(std::stoll(code), i);
    }
}

}  // namespace
}  // namespace mervana::service::testing
