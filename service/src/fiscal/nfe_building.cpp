/*
 * Turns a finished sales order into the unsigned XML of an NF-e (model 55) or NFC-e (model 65), or
 * says why it cannot. One routine reads the order, company, client and products and gathers the
 * reasons against an invoice; the listing of blockers and the building both run it, so they apply
 * the same rules. The draft is made first and fixes the number, random code, issue time, CSC and
 * QR addresses; building then derives the access key, writes the groups in the layout's order and
 * checks the result against the schema. Amounts stay integers (cents, thousandths,
 * ten-thousandths) until they are written as text.
 */
#include "service/src/fiscal/nfe_building.hpp"

#include "service/src/core/config.hpp"

#include "service/src/contacts/document_number.hpp"
#include "service/src/core/api_error.hpp"
#include "service/src/core/clock.hpp"
#include "service/src/core/money.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/fiscal/access_key.hpp"
#include "service/src/fiscal/csc_seal.hpp"
#include "service/src/fiscal/fiscal_states.hpp"
#include "service/src/fiscal/nfce_qrcode.hpp"
#include "service/src/fiscal/nfe_schemas.hpp"
#include "service/src/fiscal/nfe_text.hpp"
#include "service/src/fiscal/supplier_invoice.hpp"
#include "service/src/settings/shop_time.hpp"

#include <date/tz.h>
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

namespace mervana::service {
namespace {

// What the authorisers require in the test environment in place of the
// first item's description and of the recipient's name (which holds at most
// 60 characters, hence its shorter form).
constexpr char kHomologationText[] = "NOTA FISCAL EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
constexpr char kHomologationRecipient[] = "NF-E EMITIDA EM AMBIENTE DE HOMOLOGACAO - SEM VALOR FISCAL";
constexpr char kSoftware[] = "Mervana 1.0";
// Schema complaints shown when a built invoice does not pass: the first few
// say what is wrong.
constexpr std::size_t kSchemaErrorsShown = 5;

bool allDigits(const std::string& text) {
    // Empty text counts as not numeric, so a field left blank fails the checks built on this one.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A state registration as the layout takes it: 2 to 14 digits, or ISENTO.
bool validStateRegistration(const std::string& ie) {
    return ie == "ISENTO" || (allDigits(ie) && ie.size() >= 2 && ie.size() <= 14);
}

// Holds the emitter's or the recipient's address as stored. Callers fill it by position, so
// reordering the fields (cityCode comes before city) would silently swap values. missingFrom and
// writeAddress clean the texts with the same nfeText limits, so what is checked is what gets
// written.
struct Address {
    std::string street, number, complement, district, cityCode, city, uf, cep, phone;
};

// What is missing from an address, by the names a person knows them by.
std::vector<std::string> missingFrom(const Address& a) {
    // Lengths are measured after nfeText, because a field can hold text and still have nothing
    // left to write.
    std::vector<std::string> out;
    if (nfeText(a.street, 60).size() < 2) out.push_back("logradouro");
    if (nfeText(a.number, 60).empty()) out.push_back("número");
    if (nfeText(a.district, 60).size() < 2) out.push_back("bairro");
    if (nfeText(a.city, 60).size() < 2) out.push_back("município");
    // The municipality code must begin with its state's code: with SP, whose code is 35, 3550308
    // passes and a code starting with 41 does not. An unknown state yields 0 and is reported here
    // too.
    if (a.cityCode.size() != 7 || !allDigits(a.cityCode) || stateCode(a.uf) == 0 ||
        a.cityCode.substr(0, 2) != std::to_string(stateCode(a.uf)))
        out.push_back("código IBGE do município (7 dígitos, do estado " + a.uf + ")");
    return out;
}

std::string joined(const std::vector<std::string>& parts) {
    // Three parts read "a, b e c", two read "a e b", and a single one stands alone because the
    // first position is tested before the last.
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : i + 1 == parts.size() ? " e " : ", ") + parts[i];
    return out;
}

// One line of the order, ready to be written. A quantity of 1500 means 1.5 units and a unitValue
// of 123456 means 12.3456. The tax base of a line is gross minus discount, in both writeTaxes and
// taxTotals.
struct Item {
    std::int64_t productId = 0;
    std::string code, name, unit, ean, ncm, cest, origin, cfop;
    std::string icms;      // CSOSN (regimes 1, 2, 4) or CST (regime 3)
    std::string pisCst, cofinsCst;
    std::int64_t icmsRate = 0, pisRate = 0, cofinsRate = 0;  // hundredths of a percent
    std::int64_t quantity = 0;   // thousandths
    std::int64_t unitValue = 0;  // ten-thousandths
    std::int64_t gross = 0;      // vProd, cents
    std::int64_t discount = 0;   // vDesc, cents: the line's and its share of the order's
};

// What collect gathers for one order. It may be half filled when there are blockers, so
// buildInvoice uses it only after finding none. total is the order's stored total in cents, which
// the items must add up to.
struct Invoice {
    std::int64_t orderId = 0;
    std::string status;
    std::string paymentForm;
    std::int64_t total = 0;
    std::string note;
    std::string cnpj, companyName, tradeName, companyPhone;
    bool hasClient = false;
    std::string clientName, clientDocument, clientIe, clientEmail;
    Address client;
    bool interstate = false;
    std::vector<Item> items;
};

// Rounded rather than truncated, since a product of doubles can land just under the whole number.
// A rate of 18.0 becomes 1800, which percentText turns into "18.0000".
std::int64_t percentHundredths(double rate) { return std::llround(rate * 100.0); }

// Percentages of the product record as the layout writes them, "18.0000".
std::string percentText(std::int64_t hundredths) { return decimalTenThousandths(hundredths * 100); }

// Money times a rate in hundredths of a percent, to the cent, half up.
std::int64_t taxOn(std::int64_t cents, std::int64_t hundredths) { return (cents * hundredths + 5000) / 10000; }

// The CSOSN codes accepted under the Simples Nacional. writeTaxes gives 500 and 900 their own
// groups and puts the rest in ICMSSN102, so a code added here would land in that group unless a
// branch is added there.
const std::set<std::string>& simpleCsosns() {
    // Each one is written with the origin and the code alone.
    static const std::set<std::string> codes{"102", "103", "300", "400", "500", "900"};
    return codes;
}
// The ICMS CSTs accepted under the normal regime. writeTaxes computes tax for 00 alone, writes 60
// in its own group and the others in ICMS40; a new code needs its branch there and, if it is
// taxed, in taxTotals.
const std::set<std::string>& normalCsts() {
    static const std::set<std::string> codes{"00", "40", "41", "50", "60"};
    return codes;
}

// Reads the order, the company, the client and the products, and says what
// keeps them from an invoice.
Invoice collect(Sql& sql, std::int64_t orderId, const FiscalConfig& config, std::vector<std::string>& blockers) {
    // Reasons are added to blockers instead of stopping at the first, so a person can correct them
    // all in one go. The one early return is for an order that does not exist, as nothing further
    // could be read.
    Invoice inv;
    inv.orderId = orderId;
    const std::string orderName = "O pedido #" + std::to_string(orderId);
    // Every regime code other than 3 is handled as Simples Nacional, here and in the tax
    // functions.
    const bool simple = config.crt != 3;
    const bool nfce = config.model == 65;

    // The emitter.
    if (!config.enabled) blockers.push_back("O módulo fiscal está desligado: ligue-o na configuração fiscal.");
    const auto certificate = sql.one("SELECT valido_ate FROM fiscal_certificado WHERE id = 1");
    if (!certificate) {
        blockers.push_back("Nenhum certificado A1 instalado: instale o certificado na configuração fiscal.");
    } else {
        const std::string until = certificate->text("valido_ate");
        // The first 19 characters, year down to second, are compared as text; this orders as time
        // does because the fields run from largest to smallest. The message picks the same text
        // apart: 2030-03-09 is shown as 09/03/2030.
        if (until.substr(0, 19) < storedTime(serviceNow()))
            blockers.push_back("O certificado A1 venceu em " + until.substr(8, 2) + "/" + until.substr(5, 2) + "/" +
                               until.substr(0, 4) + ": instale um certificado válido.");
    }
    if (config.stateRegistration.empty())
        blockers.push_back("A inscrição estadual do emitente não foi informada na configuração fiscal.");
    else if (!validStateRegistration(config.stateRegistration))
        blockers.push_back("A inscrição estadual do emitente deve ter de 2 a 14 dígitos (só números) ou ser ISENTO.");
    // The phone is left empty because this copy serves the completeness check, which does not look
    // at it; buildInvoice makes its own copy with the company's phone.
    const Address emitter{config.street, config.number, config.complement, config.district,
                          config.municipalityCode, config.municipality, config.uf, config.cep, ""};
    if (const auto missing = missingFrom(emitter); !missing.empty())
        blockers.push_back("Endereço do emitente incompleto na configuração fiscal: falta " + joined(missing) + ".");
    // Required of the emitter because writeAddress is told to write this CEP whatever its length,
    // while a recipient's may be left out.
    if (digitsOf(config.cep).size() != 8) blockers.push_back("O CEP do emitente deve ter 8 dígitos.");
    if (nfeText(config.operationNature, 60).empty()) blockers.push_back("A natureza da operação não foi informada.");
    // Both defaults are checked whatever the sale, since the client has not been read yet. The
    // first digit tells the destination: 5 inside the state, 6 to another one.
    for (const auto& [cfop, first, label] : {std::tuple{config.cfopInside, '5', "dentro do estado"},
                                             std::tuple{config.cfopOutside, '6', "interestadual"}})
        if (cfop.size() != 4 || !allDigits(cfop) || cfop[0] != first)
            blockers.push_back(std::string("O CFOP ") + label + " da configuração fiscal deve ter 4 dígitos e começar por " +
                               first + ".");
    if (nfce) {
        // This asks whether a sealed CSC is stored, without opening it; draftInvoice opens it and
        // reports one that cannot be read.
        if (config.cscId.empty() || !sql.exists("SELECT 1 FROM fiscal_config WHERE id = 1 AND csc_selado <> ''"))
            blockers.push_back("NFC-e: informe o CSC e o seu identificador na configuração fiscal.");
        if (!nfceQrAddress(config.uf, config.environment))
            blockers.push_back("NFC-e: o endereço de consulta do QR Code da UF " + config.uf +
                               " não está cadastrado neste sistema.");
    }

    const auto company = sql.one("SELECT razao_social, nome_fantasia, documento, telefone FROM empresa WHERE id = 1");
    inv.cnpj = company ? documentDigits(company->text("documento")) : "";
    if (!validCnpj(inv.cnpj)) blockers.push_back("O CNPJ da empresa não foi informado ou não é válido (dados da empresa).");
    // With no company row the name is left empty and falls to the length check that follows, so
    // the missing row is reported as missing data.
    inv.companyName = company ? nfeText(company->text("razao_social"), 60) : "";
    if (inv.companyName.size() < 2) blockers.push_back("A razão social da empresa não foi informada (dados da empresa).");
    inv.tradeName = company ? nfeText(company->text("nome_fantasia"), 60) : "";
    inv.companyPhone = company ? digitsOf(company->text("telefone")) : "";

    // The order.
    const auto order = sql.one("SELECT status, cliente_id, forma_pagamento, desconto, total, observacao "
                               "FROM pedidos_venda WHERE id = ?",
                               orderId);
    if (!order) {
        blockers.push_back(orderName + " não existe.");
        return inv;
    }
    inv.status = order->text("status");
    inv.paymentForm = order->text("forma_pagamento");
    inv.total = order->integer("total");
    inv.note = order->text("observacao");
    if (inv.status != "FINALIZADO")
        blockers.push_back(orderName + " não está finalizado (situação " + inv.status +
                           "): só um pedido finalizado recebe NF-e.");
    // An order can have one live invoice: a pending or authorised one blocks another, while an
    // invoice in a different status does not count and leaves the order free to be invoiced again.
    // The newest one is named in the message.
    if (const auto standing = sql.one("SELECT numero, serie, status FROM notas_saida WHERE pedido_id = ? "
                                      "AND status IN ('PENDENTE', 'AUTORIZADA') ORDER BY id DESC LIMIT 1",
                                      orderId))
        blockers.push_back(standing->text("status") == "AUTORIZADA"
                               ? orderName + " já tem a NF-e nº " + std::to_string(standing->integer("numero")) +
                                     " série " + std::to_string(standing->integer("serie")) + " autorizada."
                               : orderName + " já tem a NF-e nº " + std::to_string(standing->integer("numero")) +
                                     " aguardando a resposta da SEFAZ.");

    // The recipient.
    if (const auto clientId = order->optionalInteger("cliente_id")) {
        const auto c = sql.one("SELECT nome, tipo_pessoa, documento, rg_ie, email, telefone, cep, logradouro, numero, "
                               "complemento, bairro, cidade, uf, codigo_municipio FROM contatos WHERE id = ?",
                               *clientId);
        // A client id that finds no contact leaves hasClient false, so the order is then treated
        // as one without a client.
        if (c) {
            inv.hasClient = true;
            inv.clientName = nfeText(c->text("nome"), 60);
            inv.clientDocument = documentDigits(c->text("documento"));
            // The registration is taken for a JURIDICA contact alone, so what a person's record
            // holds in rg_ie cannot turn that person into an ICMS contributor. An empty clientIe
            // is what marks a non-contributor from here on.
            inv.clientIe = c->text("tipo_pessoa") == "JURIDICA" ? digitsOf(c->text("rg_ie")) : "";
            inv.clientEmail = nfeText(c->text("email"), 60);
            inv.client = {c->text("logradouro"), c->text("numero"),  c->text("complemento"),
                          c->text("bairro"),     c->text("codigo_municipio"), c->text("cidade"),
                          c->text("uf"),         c->text("cep"),     c->text("telefone")};
            const std::string who = "O cliente " + inv.clientName;
            // Fourteen characters are checked as a CNPJ and every other length as a CPF.
            // buildInvoice chooses the tag by the same length.
            const bool validDocument = inv.clientDocument.size() == 14 ? validCnpj(inv.clientDocument)
                                                                       : validCpf(inv.clientDocument);
            if (!validDocument && !nfce) blockers.push_back(who + " não tem CPF ou CNPJ válido no cadastro.");
            if (!validDocument && nfce) inv.clientDocument.clear();  // an NFC-e may go without one
            if (!nfce) {
                if (inv.clientName.size() < 2) blockers.push_back("O cliente do pedido não tem nome.");
                if (const auto missing = missingFrom(inv.client); !missing.empty())
                    blockers.push_back(who + " está com o endereço incompleto: falta " + joined(missing) + ".");
                // Set for an NF-e alone, so an NFC-e counts as a sale inside the state wherever
                // its client lives. It decides the CFOPs below and idDest in the XML, and must
                // therefore be known before the items are read.
                inv.interstate = stateCode(inv.client.uf) != 0 && inv.client.uf != config.uf;
            }
        }
    }
    if (!inv.hasClient && !nfce) blockers.push_back(orderName + " não tem cliente: a NF-e precisa do destinatário.");
    // A sale to another state's final consumer owes the destination state's
    // share of ICMS, which this system does not work out under the normal regime.
    if (inv.interstate && !simple && inv.clientIe.empty())
        blockers.push_back("Venda interestadual a consumidor final não contribuinte no Regime Normal exige o DIFAL "
                           "(ICMS da UF de destino), que este sistema ainda não calcula.");

    // The items, and the order's discount shared among them in proportion to
    // their values, the last one taking what rounding leaves.
    const auto rows = sql.all(
        "SELECT i.produto_id, i.quantidade, i.preco, i.desconto, i.total, p.codigo, p.nome, p.unidade, p.gtin_ean, "
        "p.codigo_barras, p.ncm, p.cest, p.origem_fiscal, p.csosn, p.cst_icms, p.cst_pis, p.cst_cofins, p.cfop_interno, "
        "p.cfop_interestadual, p.aliquota_icms, p.aliquota_pis, p.aliquota_cofins, p.tipo_cadastro "
        "FROM pedido_venda_itens i JOIN produtos p ON p.id = i.produto_id WHERE i.pedido_id = ? ORDER BY i.id",
        orderId);
    if (rows.empty()) blockers.push_back(orderName + " não tem itens.");
    // The sum of the line totals, each already free of its own discount; it is the base for
    // sharing out the order's discount.
    std::int64_t net = 0;
    for (const auto& r : rows) net += r.integer("total");
    const std::int64_t orderDiscount = order->integer("desconto");
    std::int64_t shared = 0;
    std::set<std::int64_t> told;  // one set of reasons per product, however many lines it has
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        Item it;
        it.productId = r.integer("produto_id");
        it.code = nfeText(r.text("codigo").empty() ? std::to_string(it.productId) : r.text("codigo"), 60);
        it.name = nfeText(r.text("nome"), 120);
        it.unit = nfeText(r.text("unidade").empty() ? "UN" : r.text("unidade"), 6);
        // The product's GTIN comes first and its barcode second. A code that fails validGtin, such
        // as a shop's internal label, is replaced by the words SEM GTIN instead of blocking the
        // sale.
        const std::string gtin = r.text("gtin_ean").empty() ? r.text("codigo_barras") : r.text("gtin_ean");
        it.ean = validGtin(gtin) ? gtin : "SEM GTIN";
        it.ncm = r.text("ncm");
        it.cest = r.text("cest");
        it.origin = r.text("origem_fiscal");
        it.icms = simple ? r.text("csosn") : r.text("cst_icms");
        it.pisCst = r.text("cst_pis");
        it.cofinsCst = r.text("cst_cofins");
        it.icmsRate = percentHundredths(r.real("aliquota_icms"));
        it.pisRate = percentHundredths(r.real("aliquota_pis"));
        it.cofinsRate = percentHundredths(r.real("aliquota_cofins"));
        // The product's own CFOP for this kind of sale wins; the configured default fills in when
        // the product has none.
        const std::string ownCfop = inv.interstate ? r.text("cfop_interestadual") : r.text("cfop_interno");
        it.cfop = ownCfop.empty() ? (inv.interstate ? config.cfopOutside : config.cfopInside) : ownCfop;
        it.quantity = r.integer("quantidade");
        it.unitValue = r.integer("preco");
        it.gross = lineTotalAt(it.unitValue, it.quantity);
        std::int64_t share = 0;
        // Division drops fractions of a cent, so the last line takes what is left. With a discount
        // of 100 cents over three lines of 1000, net is 3000 and the shares are 33, 33 and 34.
        // Without this the shares could add up to less than the discount and the invoice would not
        // match the order's total. A net of zero shares nothing, which also avoids dividing by
        // zero.
        if (orderDiscount > 0 && net > 0)
            share = i + 1 == rows.size() ? orderDiscount - shared : orderDiscount * r.integer("total") / net;
        shared += share;
        // The line's own discount is the gap between price times quantity and the stored total. A
        // gross of 1050 with a total of 1000 and a share of 33 gives a discount of 83.
        it.discount = it.gross - r.integer("total") + share;

        // insert reports whether the product is new to the set, so a product on several lines has
        // its reasons listed once. The lines themselves are all kept.
        if (told.insert(it.productId).second) {
            const std::string who = "O produto " + (it.name.empty() ? "#" + std::to_string(it.productId) : it.name);
            if (r.text("tipo_cadastro") == "SERVICO")
                blockers.push_back(who + " é um serviço: serviços não entram na NF-e de mercadorias.");
            if (it.ncm.size() != 8 || !allDigits(it.ncm)) blockers.push_back(who + " está sem NCM (8 dígitos).");
            if (!it.cest.empty() && (it.cest.size() != 7 || !allDigits(it.cest)))
                blockers.push_back(who + " tem CEST inválido (7 dígitos).");
            if (it.origin.size() != 1 || it.origin[0] < '0' || it.origin[0] > '8')
                blockers.push_back(who + " está sem origem da mercadoria (0 a 8).");
            if (simple && it.icms.empty())
                blockers.push_back(who + " está sem CSOSN (Simples Nacional).");
            else if (simple && !simpleCsosns().count(it.icms))
                blockers.push_back(who + " tem CSOSN " + it.icms +
                                   ", que este sistema não emite (aceitos: 102, 103, 300, 400, 500 e 900).");
            if (!simple && it.icms.empty())
                blockers.push_back(who + " está sem CST de ICMS (Regime Normal).");
            else if (!simple && !normalCsts().count(it.icms))
                blockers.push_back(who + " tem CST de ICMS " + it.icms +
                                   ", que este sistema não emite (aceitos: 00, 40, 41, 50 e 60).");
            if (!simple && it.icms == "00" && it.icmsRate <= 0)
                blockers.push_back(who + " tem CST 00 sem alíquota de ICMS.");
            // The Simples Nacional may leave them empty (CST 49 is written).
            for (const auto& [cst, label] : {std::pair{it.pisCst, "PIS"}, std::pair{it.cofinsCst, "COFINS"}})
                if ((!simple || !cst.empty()) && (cst.size() != 2 || !allDigits(cst)))
                    blockers.push_back(who + (cst.empty() ? " está sem CST de " + std::string(label) + " (Regime Normal)."
                                                          : " tem CST de " + std::string(label) + " inválido (2 dígitos)."));
            // An NFC-e is held to 5 and an NF-e follows the client's state. A product's own CFOP
            // is tested here as well as the default it would replace.
            const char first = nfce || !inv.interstate ? '5' : '6';
            if (it.cfop.size() != 4 || !allDigits(it.cfop) || it.cfop[0] != first)
                blockers.push_back(who + " tem CFOP " + it.cfop + ", que não serve a uma venda " +
                                   (first == '5' ? "dentro do estado" : "para outro estado") + ".");
        }
        inv.items.push_back(std::move(it));
    }
    if (rows.size() > 990) blockers.push_back(orderName + " tem mais de 990 itens, o limite de uma NF-e.");
    return inv;
}

// --- writing ---------------------------------------------------------------

class Xml {
public:
    // Appends tags to one growing string and returns itself so that calls can be chained. Nothing
    // here checks nesting: each open needs a matching close from the caller, and a slip shows up
    // when buildInvoice parses the finished text.
    Xml& open(std::string_view tag) {
        out_ += '<';
        out_ += tag;
        out_ += '>';
        return *this;
    }
    // The attributes are ready-made text with their own quotes, such as nItem="1", and are not
    // escaped, so they must not carry free text from the database.
    Xml& openWith(std::string_view tag, std::string_view attributes) {
        out_ += '<';
        out_ += tag;
        out_ += ' ';
        out_ += attributes;
        out_ += '>';
        return *this;
    }
    Xml& close(std::string_view tag) {
        out_ += "</";
        out_ += tag;
        out_ += '>';
        return *this;
    }
    // The one place where content is escaped; names and descriptions must go through here or
    // through optional.
    Xml& leaf(std::string_view tag, std::string_view text) {
        open(tag);
        out_ += xmlEscaped(text);
        return close(tag);
    }
    // A leaf written only when its text is not empty.
    Xml& optional(std::string_view tag, std::string_view text) { return text.empty() ? *this : leaf(tag, text); }
    // Given by reference so that buildInvoice can reserve room in the string and, at the end, move
    // it out.
    std::string& text() { return out_; }

private:
    std::string out_;
};

void writeAddress(Xml& x, const char* tag, const Address& a, bool withCep) {
    x.open(tag)
        .leaf("xLgr", nfeText(a.street, 60))
        .leaf("nro", nfeText(a.number, 60))
        .optional("xCpl", nfeText(a.complement, 60))
        .leaf("xBairro", nfeText(a.district, 60))
        .leaf("cMun", a.cityCode)
        .leaf("xMun", nfeText(a.city, 60))
        .leaf("UF", a.uf);
    const std::string cep = digitsOf(a.cep);
    // A recipient's CEP is left out unless it has 8 digits, so a poor record does not spoil the
    // invoice. The emitter's is written regardless, collect having already required 8.
    if (withCep || cep.size() == 8) x.leaf("CEP", cep);
    x.leaf("cPais", "1058").leaf("xPais", "Brasil");
    const std::string phone = digitsOf(a.phone);
    // A phone outside 6 to 14 digits is dropped, not reported.
    if (phone.size() >= 6 && phone.size() <= 14) x.leaf("fone", phone);
    x.close(tag);
}

// PIS or COFINS of a line: the product's CST and rate; under the Simples
// Nacional, which pays them inside its single tax, CST 49 with no rate when
// the product gives no CST of its own.
std::pair<std::string, std::int64_t> contribution(const std::string& cstOfProduct, std::int64_t rate, int crt) {
    // Shared by writeTaxes and taxTotals, so that a line and the totals start from the same CST
    // and rate. Under the normal regime the CST cannot be empty here, because collect blocks that.
    if (crt != 3 && cstOfProduct.empty()) return {"49", 0};
    return {cstOfProduct, rate};
}

void writeTaxes(Xml& x, const Item& it, int crt) {
    // Tax falls on the value after discounts, including the line's share of the order's discount.
    // taxTotals repeats this base and these branches; a change in one needs the same change in the
    // other, or the totals will no longer equal the sum of the lines.
    const std::int64_t base = it.gross - it.discount;
    x.open("imposto").open("ICMS");
    if (crt != 3) {
        // Codes 102, 103, 300 and 400 share the ICMSSN102 group; the real code goes inside it as
        // CSOSN.
        const std::string group = it.icms == "500" ? "ICMSSN500" : it.icms == "900" ? "ICMSSN900" : "ICMSSN102";
        x.open(group).leaf("orig", it.origin).leaf("CSOSN", it.icms).close(group);
    } else if (it.icms == "00") {
        x.open("ICMS00")
            .leaf("orig", it.origin)
            .leaf("CST", "00")
            .leaf("modBC", "3")
            .leaf("vBC", decimalCents(base))
            .leaf("pICMS", percentText(it.icmsRate))
            .leaf("vICMS", decimalCents(taxOn(base, it.icmsRate)))
            .close("ICMS00");
    } else {
        // 40, 41 and 50 share the ICMS40 group, told apart by the CST written inside.
        const std::string group = it.icms == "60" ? "ICMS60" : "ICMS40";
        x.open(group).leaf("orig", it.origin).leaf("CST", it.icms).close(group);
    }
    x.close("ICMS");
    // PIS and COFINS: the Simples Nacional pays them inside its single tax,
    // so its invoices carry CST 49 with no value unless the product says
    // otherwise; the normal regime writes the product's CST and rate.
    for (const auto& [tax, cstOfProduct, rateOfProduct] :
         {std::tuple{std::string("PIS"), it.pisCst, it.pisRate}, std::tuple{std::string("COFINS"), it.cofinsCst, it.cofinsRate}}) {
        const auto [cst, rate] = contribution(cstOfProduct, rateOfProduct, crt);
        // The conversion relies on collect having required two digits, and on contribution having
        // replaced an empty CST by 49.
        const int code = std::stoi(cst);
        x.open(tax);
        // 01 and 02 are taxed at the rate: a base of 999 cents at 1.65% (165) gives (999 * 165 +
        // 5000) / 10000 = 16 cents.
        if (code == 1 || code == 2) {
            x.open(tax + "Aliq")
                .leaf("CST", cst)
                .leaf("vBC", decimalCents(base))
                .leaf("p" + tax, percentText(rate))
                .leaf("v" + tax, decimalCents(taxOn(base, rate)))
                .close(tax + "Aliq");
        } else if (code >= 4 && code <= 9) {
            x.open(tax + "NT").leaf("CST", cst).close(tax + "NT");
        } else {
            // Without a rate the base is written as zero as well, so CST 49 carries no value at
            // all.
            const std::int64_t outBase = rate > 0 ? base : 0;
            x.open(tax + "Outr")
                .leaf("CST", cst)
                .leaf("vBC", decimalCents(outBase))
                .leaf("p" + tax, percentText(rate))
                .leaf("v" + tax, decimalCents(taxOn(outBase, rate)))
                .close(tax + "Outr");
        }
        x.close(tax);
    }
    x.close("imposto");
}

struct TaxTotals {
    std::int64_t icmsBase = 0, icms = 0, pis = 0, cofins = 0;
};

// Adds up the tax of each line after rounding it, as the lines show it. Two lines of 3 cents at
// 18% give 1 cent each, so 2 in total, whereas 18% of the 6 cents together would round to 1 and
// disagree with them.
TaxTotals taxTotals(const Invoice& inv, int crt) {
    TaxTotals t;
    for (const auto& it : inv.items) {
        const std::int64_t base = it.gross - it.discount;
        // The same condition under which writeTaxes writes an ICMS base and value; the other codes
        // add nothing.
        if (crt == 3 && it.icms == "00") {
            t.icmsBase += base;
            t.icms += taxOn(base, it.icmsRate);
        }
        const auto valueOf = [&](const std::string& cstOfProduct, std::int64_t rateOfProduct) -> std::int64_t {
            const auto [cst, rate] = contribution(cstOfProduct, rateOfProduct, crt);
            const int code = std::stoi(cst);
            // These codes are written with no value, so a rate left on the product must not reach
            // the totals.
            if (code >= 4 && code <= 9) return 0;
            return taxOn(rate > 0 ? base : 0, rate);
        };
        t.pis += valueOf(it.pisCst, it.pisRate);
        t.cofins += valueOf(it.cofinsCst, it.cofinsRate);
    }
    return t;
}

// The payment group by the order's form. A card sale does not say whether
// it was credit or debit; it is written as credit, not integrated with the
// payment terminal.
void writePayment(Xml& x, const std::string& form, std::int64_t total) {
    x.open("pag").open("detPag");
    // An order that costs nothing, for instance fully discounted, is written with code 90 and a
    // zero value whatever its payment form.
    if (total == 0) {
        x.leaf("indPag", "0").leaf("tPag", "90").leaf("vPag", "0.00");
    } else if (form == "PRAZO") {
        x.leaf("indPag", "1").leaf("tPag", "05").leaf("vPag", decimalCents(total));
    } else {
        // A form that is none of PRAZO, PIX or CARTAO falls to code 01.
        const char* code = form == "PIX" ? "17" : form == "CARTAO" ? "03" : "01";
        x.leaf("indPag", "0").leaf("tPag", code).leaf("vPag", decimalCents(total));
        if (form == "CARTAO") x.open("card").leaf("tpIntegra", "2").close("card");
    }
    x.close("detPag").close("pag");
}

// A Signature of the right form with placeholder values: the layout
// requires one, and the invoice is checked against it before it is signed.
std::string placeholderSignature(const std::string& key) {
    // The Reference points to the same "NFe" plus key that infNFe carries as its Id. The text is
    // used for the check alone and does not reach the XML that buildInvoice returns.
    return "<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
           "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
           "<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"
           "<Reference URI=\"#NFe" + key + "\"><Transforms>"
           "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"/>"
           "<Transform Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>"
           "<DigestMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#sha1\"/>"
           "<DigestValue>AAAAAAAAAAAAAAAAAAAAAAAAAAA=</DigestValue></Reference></SignedInfo>"
           "<SignatureValue>AAAA</SignatureValue>"
           "<KeyInfo><X509Data><X509Certificate>AAAA</X509Certificate></X509Data></KeyInfo></Signature>";
}

}  // namespace

// Runs the same reading as buildInvoice and keeps only the reasons. An empty list is not yet a
// promise of success: the building also compares the items with the order's total and validates
// the XML.
std::vector<std::string> invoiceBlockers(Sql& sql, std::int64_t orderId, const FiscalConfig& config) {
    std::vector<std::string> blockers;
    collect(sql, orderId, config, blockers);
    return blockers;
}

// Draws from 0 to 99999999 and pads with zeros to the eight digits the access key reserves for it.
// The comparison is numeric, so "00000123" is refused for invoice 123 and another code is drawn.
std::string newInvoiceRandomCode(std::int64_t number) {
    for (;;) {
        char text[16];
        std::snprintf(text, sizeof text, "%08u", randombytes_uniform(100000000u));
        // The authorisers refuse a code equal to the invoice's number.
        if (std::stoll(text) != number) return text;
    }
}

std::string invoiceIssueTime(Sql& sql) {
    const ShopCalendar calendar(sql);
    // Cut to whole seconds because the format would otherwise print fractions after them.
    const auto now = std::chrono::floor<std::chrono::seconds>(serviceNow());
    const date::zoned_seconds zoned(&calendar.zone(), now);
    // The offset in force at this very moment, so a zone with daylight saving gets the right one
    // for the date.
    const auto offset = std::chrono::duration_cast<std::chrono::minutes>(zoned.get_info().offset).count();
    // The sign is split off first, or it would show up in the minutes too: -210 is written as
    // -03:30.
    const long magnitude = offset < 0 ? -offset : offset;
    char zone[8];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return date::format("%Y-%m-%dT%H:%M:%S", zoned.get_local_time()) + zone;
}

// Gathers what depends on the clock, on chance or on the sealed CSC, so that buildInvoice, given
// the same draft, order and configuration, produces the same key and text. It checks no blockers,
// and it reads the next number without reserving it.
InvoiceDraft draftInvoice(Sql& sql, std::int64_t orderId, const FiscalConfig& config, const ServiceConfig& service) {
    InvoiceDraft draft;
    draft.orderId = orderId;
    draft.number = config.nextNumber;
    draft.randomCode = newInvoiceRandomCode(draft.number);
    draft.issuedAt = invoiceIssueTime(sql);
    const auto company = sql.one("SELECT documento FROM empresa WHERE id = 1");
    draft.cnpj = company ? documentDigits(company->text("documento")) : "";
    if (config.model == 65) {
        const auto sealed = sql.one("SELECT csc_selado FROM fiscal_config WHERE id = 1 AND csc_selado <> ''");
        // With no CSC stored the draft keeps an empty one; collect reports that as a blocker, so
        // such a draft does not get built.
        if (sealed) {
            try {
                draft.csc = openCsc(service.dataDir, sealed->text("csc_selado"));
            } catch (const std::runtime_error&) {
                throw ApiError(409, "O CSC guardado não pôde ser lido: informe-o de novo na configuração fiscal.");
            }
        }
        // The overload that honours the authoriser override; the addresses travel in the draft
        // because buildInvoice is not given the service configuration.
        draft.qrAddress = nfceQrAddress(service, config.uf, config.environment);
    }
    return draft;
}

BuiltInvoice buildInvoice(Sql& sql, const InvoiceDraft& draft, const FiscalConfig& config) {
    std::vector<std::string> blockers;
    // The order is read again here rather than trusted from an earlier listing, since it may have
    // changed or been invoiced in between.
    const Invoice inv = collect(sql, draft.orderId, config, blockers);
    if (!blockers.empty()) {
        std::string detail = "NF-e bloqueada:";
        for (const auto& b : blockers) detail += "\n" + b;
        throw ApiError(422, detail);
    }
    const bool nfce = config.model == 65;
    // Anything but PRODUCAO is a test invoice, so a mistyped environment cannot issue a real one.
    const bool homologation = config.environment != "PRODUCAO";
    const int uf = stateCode(config.uf);

    // The access key: state, year and month of issue, CNPJ, model, series,
    // number, emission type (1, normal), random code and check digit.
    char first43[64];
    std::snprintf(first43, sizeof first43, "%02d%s%s%02d%03d%09lld1%s", uf,
                  (draft.issuedAt.substr(2, 2) + draft.issuedAt.substr(5, 2)).c_str(), draft.cnpj.c_str(), config.model,
                  config.series, static_cast<long long>(draft.number), draft.randomCode.c_str());
    const std::string key = std::string(first43) + std::to_string(accessKeyCheckDigit(first43));

    std::int64_t goods = 0, discounts = 0;
    for (const auto& it : inv.items) {
        goods += it.gross;
        discounts += it.discount;
    }
    // Gross cancels out, so this compares the line totals less the order's discount with the
    // stored total. Three lines of 1000 with a discount of 100 must stand against a total of 2900;
    // an order whose total includes anything else is refused here.
    if (goods - discounts != inv.total)
        throw ApiError(422, "Os itens do pedido #" + std::to_string(inv.orderId) + " não somam o seu total (" +
                                reaisText(goods - discounts) + " contra " + reaisText(inv.total) + ").");
    const TaxTotals taxes = taxTotals(inv, config.crt);
    // The totals group lists these charges even when there are none.
    const std::string noCharge = decimalCents(0);

    Xml x;
    // Room for a typical invoice, to spare repeated copying as the text grows; it is not a limit.
    x.text().reserve(2048 + inv.items.size() * 1024);
    x.openWith("NFe", "xmlns=\"http://www.portalfiscal.inf.br/nfe\"")
        .openWith("infNFe", "versao=\"4.00\" Id=\"NFe" + key + "\"");
    // cUF, cNF, mod, serie, nNF and cDV repeat parts of the key, as does the month in dhEmi, so
    // they must come from the same draft and configuration that formed it. key.substr(43) is its
    // last character, the check digit.
    x.open("ide")
        .leaf("cUF", std::to_string(uf))
        .leaf("cNF", draft.randomCode)
        .leaf("natOp", nfeText(config.operationNature, 60))
        .leaf("mod", std::to_string(config.model))
        .leaf("serie", std::to_string(config.series))
        .leaf("nNF", std::to_string(draft.number))
        .leaf("dhEmi", draft.issuedAt)
        .leaf("tpNF", "1")
        .leaf("idDest", inv.interstate ? "2" : "1")
        .leaf("cMunFG", config.municipalityCode)
        .leaf("tpImp", nfce ? "4" : "1")
        .leaf("tpEmis", "1")
        .leaf("cDV", key.substr(43))
        .leaf("tpAmb", homologation ? "2" : "1")
        .leaf("finNFe", "1");
    // Decides indFinal, indIEDest and the IE together, so the three cannot contradict each other.
    // On an NFC-e the buyer is a final consumer whatever the client's record says.
    const bool contributor = !nfce && !inv.clientIe.empty();
    x.leaf("indFinal", contributor ? "0" : "1")
        .leaf("indPres", "1")
        .leaf("indIntermed", "0")
        .leaf("procEmi", "0")
        .leaf("verProc", kSoftware)
        .close("ide");

    // The CNPJ comes from the draft, not from the company as just read, so that it is the one
    // inside the key.
    x.open("emit").leaf("CNPJ", draft.cnpj).leaf("xNome", inv.companyName).optional("xFant", inv.tradeName);
    writeAddress(x, "enderEmit",
                 {config.street, config.number, config.complement, config.district, config.municipalityCode,
                  config.municipality, config.uf, config.cep, inv.companyPhone},
                 true);
    x.leaf("IE", config.stateRegistration).leaf("CRT", std::to_string(config.crt)).close("emit");

    // An NF-e has a client by now, or collect would have blocked it. An NFC-e names its buyer only
    // when the document is valid, because collect clears an invalid one.
    if (inv.hasClient && (!nfce || !inv.clientDocument.empty())) {
        x.open("dest").leaf(inv.clientDocument.size() == 14 ? "CNPJ" : "CPF", inv.clientDocument);
        // In the test environment the fixed text replaces the name; in production an NFC-e leaves
        // out a name shorter than two characters.
        if (!nfce || homologation || inv.clientName.size() >= 2) x.leaf("xNome", homologation ? kHomologationRecipient : inv.clientName);
        if (!nfce) writeAddress(x, "enderDest", inv.client, false);
        x.leaf("indIEDest", contributor ? "1" : "9");
        if (contributor) x.leaf("IE", inv.clientIe);
        if (!nfce) x.optional("email", inv.clientEmail);
        x.close("dest");
    }

    for (std::size_t i = 0; i < inv.items.size(); ++i) {
        const Item& it = inv.items[i];
        // Items are numbered from 1. Only the first has its description replaced in the test
        // environment.
        x.openWith("det", "nItem=\"" + std::to_string(i + 1) + "\"").open("prod");
        x.leaf("cProd", it.code)
            .leaf("cEAN", it.ean)
            .leaf("xProd", homologation && i == 0 ? kHomologationText : it.name)
            .leaf("NCM", it.ncm)
            .optional("CEST", it.cest)
            .leaf("CFOP", it.cfop)
            .leaf("uCom", it.unit)
            .leaf("qCom", decimalThousandths(it.quantity))
            .leaf("vUnCom", decimalTenThousandths(it.unitValue))
            .leaf("vProd", decimalCents(it.gross))
            .leaf("cEANTrib", it.ean)
            .leaf("uTrib", it.unit)
            .leaf("qTrib", decimalThousandths(it.quantity))
            .leaf("vUnTrib", decimalTenThousandths(it.unitValue));
        // Left out when zero, unlike the vDesc of the totals, which is written in every case.
        if (it.discount > 0) x.leaf("vDesc", decimalCents(it.discount));
        x.leaf("indTot", "1").close("prod");
        writeTaxes(x, it, config.crt);
        x.close("det");
    }

    // vProd and vDesc are the sums made above, and vNF is the order's stored total, already shown
    // to equal their difference.
    x.open("total")
        .open("ICMSTot")
        .leaf("vBC", decimalCents(taxes.icmsBase))
        .leaf("vICMS", decimalCents(taxes.icms))
        .leaf("vICMSDeson", noCharge)
        .leaf("vFCP", noCharge)
        .leaf("vBCST", noCharge)
        .leaf("vST", noCharge)
        .leaf("vFCPST", noCharge)
        .leaf("vFCPSTRet", noCharge)
        .leaf("vProd", decimalCents(goods))
        .leaf("vFrete", noCharge)
        .leaf("vSeg", noCharge)
        .leaf("vDesc", decimalCents(discounts))
        .leaf("vII", noCharge)
        .leaf("vIPI", noCharge)
        .leaf("vIPIDevol", noCharge)
        .leaf("vPIS", decimalCents(taxes.pis))
        .leaf("vCOFINS", decimalCents(taxes.cofins))
        .leaf("vOutro", noCharge)
        .leaf("vNF", decimalCents(inv.total))
        .close("ICMSTot")
        .close("total");
    x.open("transp").leaf("modFrete", "9").close("transp");
    writePayment(x, inv.paymentForm, inv.total);
    // The order's number comes first, so cutting at 5000 characters shortens the shop's note and
    // not the reference to the order.
    const std::string note = nfeText("Pedido de venda nº " + std::to_string(inv.orderId) +
                                         (inv.note.empty() ? "" : ". " + inv.note),
                                     5000);
    x.open("infAdic").leaf("infCpl", note).close("infAdic");
    x.close("infNFe");
    // Written after infNFe is closed, as its sibling, so it lies outside the element the signature
    // refers to. The environment digit in the code must agree with tpAmb above.
    if (nfce) {
        const auto& address = draft.qrAddress;
        if (!address) throw ApiError(409, "Os endereços do QR Code da NFC-e da UF " + config.uf + " não estão cadastrados.");
        x.open("infNFeSupl")
            .leaf("qrCode", nfceQrCode(address->qrCode, key, homologation ? "2" : "1", config.cscId, draft.csc))
            .leaf("urlChave", address->lookup)
            .close("infNFeSupl");
    }
    x.close("NFe");

    // Moves the text out of the writer, which must not be used after this.
    BuiltInvoice built{std::move(x.text()), key, inv.total};
    // Checked against the official schema before anyone signs it, with a
    // placeholder where the signature goes.
    std::string withSignature = built.xml;
    // Inserted just before the closing tag of NFe, making the signature its last child. This is
    // done on a copy, so the invoice returned stays unsigned.
    withSignature.insert(withSignature.size() - std::string_view("</NFe>").size(), placeholderSignature(key));
    std::vector<std::string> errors;
    try {
        errors = nfeSchemaErrors(XmlDocument::parse(withSignature), kSchemaErrorsShown);
    } catch (const XmlRefused& refused) {
        // Text that cannot even be parsed is reported like a schema complaint, so the caller gets
        // the same 422 for both.
        errors.push_back(refused.what());
    }
    if (!errors.empty()) {
        std::string detail = "A NF-e gerada não passa no esquema oficial:";
        for (const auto& e : errors) detail += "\n" + e;
        throw ApiError(422, detail);
    }
    return built;
}

}  // namespace mervana::service
