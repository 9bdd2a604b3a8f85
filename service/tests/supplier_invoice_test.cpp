// Reading a supplier's invoice from its XML: the figures exactly as written,
// what cannot be imported refused with a reason, and the official schemas
// telling a well-formed invoice from one that breaks the layout.
//
// The default test invoice carries the access key worked out by hand in
// access_key_test.cpp: 3526121122233300018155001000012345187654321 and its
// check digit 5 (state 35, December 2026, CNPJ 11.222.333/0001-81, model 55,
// series 1, number 12345, code 87654321).

#include "service/src/core/api_error.hpp"
#include "service/src/fiscal/nfe_schemas.hpp"
#include "service/src/fiscal/supplier_invoice.hpp"
#include "service/tests/support/nfe_builder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace mervana::service::testing {
namespace {

// Builds the invoice the tests below start from. Its figures agree with one another: 12 × 14.90 =
// 178.80 and 2.5 × 4.33 = 10.825, written as 10.83, add up to 189.63, which is also the sum of the
// two instalments. Several cases search the resulting text for pieces such as the vNF of 189.63 or
// the cProd ACU-1, so a change here has to be carried into their search strings and expected
// messages.
TestInvoice twoItems() {
    TestInvoice n;
    n.items = {{"CAF-500", "7891234567895", "Café torrado 500 g", "09012100", "5102", "UN", "12.0000", "14.9000000000",
                "178.80"},
               {"ACU-1", "SEM GTIN", "Açúcar cristal 1 kg", "17019900", "5405", "KG", "2.5000", "4.3300000000",
                "10.83"}};
    n.instalments = {{"001", "2027-01-15", "100.00"}, {"002", "2027-02-15", "89.63"}};
    n.goodsTotal = "189.63";
    n.total = "189.63";
    return n;
}

SupplierInvoice read(const std::string& xml) { return readSupplierInvoice(XmlDocument::parse(xml)); }

// The reason a file is not read, from the XML reader or the invoice reader.
std::string refusal(const std::string& xml) {
    // An invoice that is read gives an empty string, so a case that expects a reason also fails
    // when the file is accepted. A refusal by the XML reader comes back as its bare text, while an
    // ApiError is prefixed with its status, as in "422 A NF-e não traz itens (det).". Exceptions
    // of other types are not caught and fail the test.
    try {
        read(xml);
        return "";
    } catch (const XmlRefused& e) {
        return e.what();
    } catch (const ApiError& e) {
        return std::to_string(e.status()) + " " + e.what();
    }
}

TEST(SupplierInvoiceTest, AnAuthorisedInvoiceIsReadFieldByField) {
    const auto invoice = read(invoiceXml(twoItems()));
    EXPECT_EQ(invoice.accessKey, "35261211222333000181550010000123451876543215");
    EXPECT_EQ(invoice.issuer.document, "11222333000181");
    EXPECT_EQ(invoice.issuer.name, "Atacadista Horizonte Ltda");
    EXPECT_EQ(invoice.issuer.tradeName, "Horizonte");
    EXPECT_EQ(invoice.issuer.stateRegistration, "111222333444");
    EXPECT_EQ(invoice.issuer.city, "São Paulo");
    EXPECT_EQ(invoice.issuer.postalCode, "03001000");
    EXPECT_EQ(invoice.recipientDocument, "12345678000190");
    EXPECT_EQ(invoice.number, "12345");
    EXPECT_EQ(invoice.series, "1");
    EXPECT_EQ(invoice.model, 55);
    EXPECT_EQ(invoice.issueDate, "2026-12-16");
    // Money is held in whole cents, so 189.63 is expected as 18963.
    EXPECT_EQ(invoice.total, 18963);
    EXPECT_EQ(invoice.goods, 18963);
    EXPECT_TRUE(invoice.authorised);
    EXPECT_EQ(invoice.protocol, "135260000123456");
    EXPECT_EQ(invoice.statusCode, "100");
    // ASSERT ends the test on a wrong count, because the lines below index into the list.
    ASSERT_EQ(invoice.items.size(), 2u);
    const auto& coffee = invoice.items[0];
    EXPECT_EQ(coffee.number, 1);
    EXPECT_EQ(coffee.code, "CAF-500");
    EXPECT_EQ(coffee.ean, "7891234567895");
    EXPECT_EQ(coffee.description, "Café torrado 500 g");
    EXPECT_EQ(coffee.ncm, "09012100");
    EXPECT_EQ(coffee.cfop, "5102");
    EXPECT_EQ(coffee.unit, "UN");
    // Quantities count thousandths and unit values ten-thousandths: 12.0000 is 12000 and
    // 14.9000000000 is 149000, while the item's total is in cents.
    EXPECT_EQ(coffee.quantity, 12000);
    EXPECT_EQ(coffee.unitValue, 149000);
    EXPECT_EQ(coffee.total, 17880);
    const auto& sugar = invoice.items[1];
    EXPECT_EQ(sugar.ean, "") << "SEM GTIN is no EAN";
    EXPECT_EQ(sugar.quantity, 2500);
    EXPECT_EQ(sugar.unitValue, 43300);
    EXPECT_EQ(sugar.total, 1083);
    ASSERT_EQ(invoice.instalments.size(), 2u);
    EXPECT_EQ(invoice.instalments[0].number, "001");
    EXPECT_EQ(invoice.instalments[0].dueDate, "2027-01-15");
    EXPECT_EQ(invoice.instalments[0].value, 10000);
    EXPECT_EQ(invoice.instalments[1].value, 8963);
    // The unit values are written with ten decimals, but the digits dropped from them are zeros,
    // so no note is due.
    EXPECT_TRUE(invoice.notes.empty());
}

TEST(SupplierInvoiceTest, ABareInvoiceHasNoProtocol) {
    auto n = twoItems();
    // A missing protocol is no reason to refuse: the invoice is read and marked as not authorised,
    // and its key is still found without the protocol's copy. A protocol that denies the invoice
    // is refused instead, as a case further down shows.
    n.withProtocol = false;
    const auto invoice = read(invoiceXml(n));
    EXPECT_FALSE(invoice.authorised);
    EXPECT_EQ(invoice.protocol, "");
    EXPECT_EQ(invoice.accessKey, "35261211222333000181550010000123451876543215");
}

TEST(SupplierInvoiceTest, FiguresAreReadExactlyFromTheirDecimalText) {
    // vUnCom may carry ten decimals: it keeps four, rounded half up from the
    // text, never through a binary fraction, with a note when more were
    // dropped; qCom keeps thousandths.
    const struct {
        const char* quantity;
        const char* unitValue;
        // The fourth decimal decides the rounding: 1.2345 is 1234.5 thousandths and becomes 1235,
        // 1.2344 becomes 1234, and 3.9995 carries into the whole part as 4000.
        Thousandths thousandths;
        // The dropped digits are rounded once, as a whole: 2.6749499999 is 26749.499999
        // ten-thousandths and becomes 26749, where rounding one digit at a time would climb to
        // 26750. The value 1000000.00 gives 10000000000, which does not fit in 32 bits.
        UnitValue tenThousandths;
        // True when a dropped digit is not zero: 7.1250 loses a zero and gives no note, while
        // 1.2344 loses a 4 and is noted although it rounds down.
        bool note;
    } cases[] = {
        {"1.0000", "2.6750000000", 1000, 26750, false},
        {"1.0000", "2.6749999999", 1000, 26750, true},
        {"1.0000", "2.6749499999", 1000, 26749, true},
        {"1", "0.005", 1000, 50, false},
        {"1.0", "0.0049", 1000, 49, false},
        {"0.0010", "1000000.00", 1, 10000000000, false},
        {"1.2345", "1.10", 1235, 11000, true},
        {"1.2344", "1.10", 1234, 11000, true},
        {"3.9995", "1.10", 4000, 11000, true},
        {"7.1250", "1.10", 7125, 11000, false},
    };
    for (const auto& c : cases) {
        auto n = twoItems();
        // With a single item, the count of notes below can be tied to the two figures set here.
        // The item's total and the invoice's totals keep their old values, and the cases without a
        // note show that this disagreement is not reported.
        n.items.resize(1);
        n.items[0].quantity = c.quantity;
        n.items[0].unitValue = c.unitValue;
        const auto invoice = read(invoiceXml(n));
        EXPECT_EQ(invoice.items[0].quantity, c.thousandths) << c.quantity;
        EXPECT_EQ(invoice.items[0].unitValue, c.tenThousandths) << c.unitValue;
        EXPECT_EQ(invoice.notes.size(), c.note ? 1u : 0u) << c.quantity;
    }
    // The wording of both notes is checked in full. The figure as written is quoted first, then
    // the one kept: a quantity with a decimal point (1.235), a unit value as Brazilian money with
    // a comma (R$ 14,9001, since 149000.5 ten-thousandths round up to 149001).
    auto n = twoItems();
    n.items[0].quantity = "1.2345";
    EXPECT_EQ(read(invoiceXml(n)).notes,
              std::vector<std::string>{"A quantidade do item 1 (1.2345) tem mais de três casas decimais; ela entra "
                                       "como 1.235."});
    n = twoItems();
    n.items[0].unitValue = "14.9000500000";
    EXPECT_EQ(read(invoiceXml(n)).notes,
              std::vector<std::string>{"O valor unitário do item 1 (14.9000500000) tem mais de quatro casas decimais; "
                                       "ele entra como R$ 14,9001."});
}

TEST(SupplierInvoiceTest, WhatCannotBeImportedSaysWhy) {
    // Changes a fresh copy of the base invoice for each case, so no change leaks into the next
    // one. It serves for what the builder has a field for; elements that must be missing are cut
    // from the finished text with the function below.
    const auto changed = [](const std::function<void(TestInvoice&)>& change) {
        auto n = twoItems();
        change(n);
        return invoiceXml(n);
    };
    // Replaces the first occurrence. When the text is not there, it returns a sentence that is not
    // XML, so the case fails on a different reason instead of quietly testing the unchanged
    // invoice.
    const auto replaced = [](std::string xml, const std::string& from, const std::string& to) {
        const auto at = xml.find(from);
        if (at == std::string::npos) return std::string("texto não encontrado: ") + from;
        return xml.replace(at, from.size(), to);
    };
    const std::string good = invoiceXml(twoItems());
    const struct {
        const char* what;
        std::string xml;
        // The complete refusal, status included, unless it ends in a space: then it is just the
        // beginning of the expected text.
        std::string reason;
    } cases[] = {
        {"a broken file", good.substr(0, good.size() / 2), "O arquivo não é um XML válido (linha "},
        {"another document type",
         "<cteProc xmlns=\"http://www.portalfiscal.inf.br/cte\" versao=\"4.00\"><CTe/></cteProc>",
         "422 O arquivo não é uma NF-e: o documento principal é <cteProc>. Envie o XML da nota (nfeProc ou NFe), "
         "como o fornecedor o entregou."},
        {"a cancellation event of an invoice",
         "<procEventoNFe xmlns=\"http://www.portalfiscal.inf.br/nfe\" versao=\"1.00\"/>",
         "422 O arquivo não é uma NF-e: o documento principal é <procEventoNFe>. Envie o XML da nota (nfeProc ou "
         "NFe), como o fornecedor o entregou."},
        {"an NFe outside the invoice namespace", "<NFe><infNFe versao=\"4.00\"/></NFe>",
         "422 O arquivo não é uma NF-e: o elemento NFe não está no espaço de nomes da NF-e "
         "(http://www.portalfiscal.inf.br/nfe)."},
        {"an older layout", changed([](TestInvoice& n) { n.version = "3.10"; }),
         "422 Esta NF-e está no leiaute 3.10, que não é mais aceito; só o leiaute 4.00 pode ser importado."},
        {"a consumer invoice", changed([](TestInvoice& n) { n.model = 65; }),
         "422 Este arquivo é uma NFC-e (modelo 65), o cupom fiscal do consumidor; só a NF-e (modelo 55) entra como "
         "compra."},
        {"a wrong check digit",
         changed([](TestInvoice& n) { n.key = "35261211222333000181550010000123451876543214"; }),
         "422 O dígito verificador da chave de acesso não confere: a chave "
         "35261211222333000181550010000123451876543214 deveria terminar em 5."},
        {"a protocol of another key",
         changed([](TestInvoice& n) { n.protocolKey = "41251144555666000181550020000009871102030406"; }),
         "422 A chave de acesso do protocolo de autorização (41251144555666000181550020000009871102030406) não é a "
         "da nota (35261211222333000181550010000123451876543215); o arquivo foi alterado."},
        {"a denied invoice",
         changed([](TestInvoice& n) {
             // The status and its reason are set together because the refusal quotes both. The
             // protocol itself is still present and belongs to this invoice, so its status is what
             // gets the file refused.
             n.status = "110";
             n.reason = "Uso Denegado";
         }),
         "422 A NF-e não está autorizada: o protocolo traz a situação 110 - Uso Denegado. Só uma nota autorizada pode "
         "ser importada."},
        {"a quantity that is no number", changed([](TestInvoice& n) { n.items[1].quantity = "2,5"; }),
         "422 O item 2 da NF-e traz uma quantidade inválida: \"2,5\"."},
        {"a quantity of zero", changed([](TestInvoice& n) { n.items[0].quantity = "0.0000"; }),
         "422 O item 1 da NF-e traz quantidade zero (0.0000)."},
        {"a total that is no number", changed([](TestInvoice& n) { n.total = "-5.00"; }),
         "422 A NF-e traz o valor total da nota (vNF) inválido: \"-5.00\"."},
        {"no total", replaced(good, "<vNF>189.63</vNF>", ""),
         "422 A NF-e não traz o valor total da nota (vNF)."},
        {"an item without its code", replaced(good, "<cProd>ACU-1</cProd>", ""),
         "422 O item 2 da NF-e não traz o código do produto (cProd)."},
        {"an instalment due on no day", changed([](TestInvoice& n) { n.instalments[1].due = "15/02/2027"; }),
         "422 A duplicata 002 traz um vencimento inválido: \"15/02/2027\"."},
        {"an instalment due past the calendar", changed([](TestInvoice& n) { n.instalments[1].due = "7220-02-15"; }),
         "422 A duplicata 002 traz um vencimento inválido: \"7220-02-15\"."},
        {"an issue in the year 9999", changed([](TestInvoice& n) { n.issued = "9999-12-16T10:30:00-03:00"; }),
         "422 A NF-e não traz uma data de emissão válida (dhEmi): \"9999-12-16T10:30:00-03:00\"."},
    };
    for (const auto& c : cases) {
        const std::string why = refusal(c.xml);
        // A trailing space marks a prefix, used for the broken file, where the line number and the
        // parser's own message follow. Checking for an empty reason first keeps back() from being
        // called on an empty string, which is undefined.
        if (c.reason.empty() || c.reason.back() != ' ')
            EXPECT_EQ(why, c.reason) << c.what;
        else
            EXPECT_EQ(why.rfind(c.reason, 0), 0u) << c.what << ": " << why;
    }
}

TEST(SupplierInvoiceTest, AnInvoiceWithoutItemsIsRefused) {
    auto n = twoItems();
    // Instalments and totals stay filled in, so the lack of items is what has to be noticed.
    n.items.clear();
    EXPECT_EQ(refusal(invoiceXml(n)), "422 A NF-e não traz itens (det).");
}

// The key's number and series are compared with the invoice's as numbers,
// leading zeros aside, whatever their length: a number longer than any
// integer once ended the reading with an internal error.
TEST(SupplierInvoiceTest, NumberAndSeriesOfAnyLengthAreComparedWithTheKey) {
    const std::string good = invoiceXml(twoItems());
    const auto with = [&](const std::string& from, const std::string& to) {
        // A search text that is missing makes find return npos, and replace then throws
        // std::out_of_range, so a stale case fails loudly. The lambda's deduced return type drops
        // the reference replace gives back, so the local string is copied out instead of dangling.
        std::string xml = good;
        return xml.replace(xml.find(from), from.size(), to);
    };
    // Disagreement with the key is a note on an invoice that is still read, unlike a wrong check
    // digit, which is refused.
    const std::vector<std::string> mismatch = {
        "A chave de acesso não corresponde ao emitente, ao número ou à série da nota; confira o arquivo com o "
        "fornecedor."};
    // The key holds the series as 001 and the number as 000012345, so zeros in front make no
    // difference. The 21-digit number exceeds 64 bits and the series of eleven nines exceeds 32
    // bits. The series 10000000001 ends in 001 and would pass if its last three digits alone were
    // compared.
    const struct {
        const char* what;
        std::string xml;
        std::vector<std::string> notes;
    } cases[] = {
        {"the number with leading zeros", with("<nNF>12345</nNF>", "<nNF>000012345</nNF>"), {}},
        {"the series with leading zeros", with("<serie>1</serie>", "<serie>001</serie>"), {}},
        {"another number", with("<nNF>12345</nNF>", "<nNF>12346</nNF>"), mismatch},
        {"a number of 21 digits", with("<nNF>12345</nNF>", "<nNF>123456789012345678901</nNF>"), mismatch},
        {"a series of 11 digits", with("<serie>1</serie>", "<serie>99999999999</serie>"), mismatch},
        {"a series of 11 digits ending in the key's", with("<serie>1</serie>", "<serie>10000000001</serie>"),
         mismatch},
    };
    for (const auto& c : cases) {
        // Confirms first that the file is read, so the second reading on the next line does not
        // throw and the notes can be compared.
        ASSERT_EQ(refusal(c.xml), "") << c.what;
        EXPECT_EQ(read(c.xml).notes, c.notes) << c.what;
    }
}

TEST(SupplierInvoiceTest, TheOfficialSchemasJudgeTheLayout) {
    // The schemas have to accept both forms a supplier may send, the invoice with its protocol and
    // the invoice alone.
    auto bare = twoItems();
    bare.withProtocol = false;
    EXPECT_EQ(nfeSchemaErrors(XmlDocument::parse(invoiceXml(twoItems())), 5), std::vector<std::string>{});
    EXPECT_EQ(nfeSchemaErrors(XmlDocument::parse(invoiceXml(bare)), 5), std::vector<std::string>{});

    // The operation's nature left out of the identification (line 3), and
    // an NCM of three digits in the second item (line 7).
    std::string xml = invoiceXml(twoItems());
    // Neither edit removes a line break, so the line numbers in the expected errors still point at
    // the builder's original lines. A search text that is missing would make erase or replace
    // throw.
    xml.erase(xml.find("<natOp>Venda de mercadoria</natOp>"), std::string("<natOp>Venda de mercadoria</natOp>").size());
    xml.replace(xml.find("<NCM>17019900</NCM>"), std::string("<NCM>17019900</NCM>").size(), "<NCM>170</NCM>");
    const auto errors = nfeSchemaErrors(XmlDocument::parse(xml), 5);
    ASSERT_EQ(errors.size(), 2u);
    // The error names mod, the element found where natOp was due, because a gap in a sequence
    // shows up at the next element.
    EXPECT_EQ(errors[0], "linha 3: Element 'mod': This element is not expected. Expected is ( natOp ).");
    // Just the beginning is compared; the schema's pattern follows it in the message.
    EXPECT_EQ(errors[1].rfind("linha 7: Element 'NCM': [facet 'pattern'] The value '170' is not accepted", 0), 0u)
        << errors[1];
    // The second argument caps the list: the same file has two errors, and a limit of 1 returns
    // one.
    EXPECT_EQ(nfeSchemaErrors(XmlDocument::parse(xml), 1).size(), 1u);
    // And the file is still read: the schema only warns.
    EXPECT_EQ(read(xml).items[1].ncm, "170");
}

// The length picks the format: 14 digits are punctuated as a CNPJ and 11 as a CPF, and the
// three-digit text comes back unchanged.
TEST(SupplierInvoiceTest, DocumentsAndGtinsByTheirDigits) {
    EXPECT_EQ(formattedDocument("11222333000181"), "11.222.333/0001-81");
    EXPECT_EQ(formattedDocument("12345678909"), "123.456.789-09");
    EXPECT_EQ(formattedDocument("123"), "123");
    const struct {
        const char* gtin;
        // Weights 3 and 1 alternate from the digit next to the check digit, which fills the sum up
        // to a multiple of ten. For 789100000000 the sum is 1·3+9+8·3+7 = 43, so the check digit
        // would be 7 and the code ending in 1 is not valid. Text that is not a number, and empty
        // text, give false instead of an error.
        bool valid;
    } cases[] = {
        // 789123456789: 9·3+8+7·3+6+5·3+4+3·3+2+1·3+9+8·3+7 = 135, so 5.
        {"7891234567895", true},
        {"7891234567894", false},
        // 9638507: 7·3+0+5·3+8+3·3+6+9·3 = 86, so 4.
        {"96385074", true},
        {"96385075", false},
        {"7891000000001", false},
        {"SEM GTIN", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(validGtin(c.gtin), c.valid) << c.gtin;
}

}  // namespace
}  // namespace mervana::service::testing
