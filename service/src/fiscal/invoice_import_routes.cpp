#include "service/src/fiscal/invoice_import_routes.hpp"

#include "service/src/activity/activity_log.hpp"
#include "service/src/catalogue/product_record.hpp"
#include "service/src/contacts/contact_record.hpp"
#include "service/src/contacts/document_number.hpp"
#include "service/src/db/database.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/fiscal/nfe_schemas.hpp"
#include "service/src/fiscal/supplier_invoice.hpp"
#include "service/src/fiscal/xml_signature.hpp"
#include "service/src/purchasing/purchases.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <unordered_map>

namespace mervana::service {
namespace {

using nlohmann::json;

// The largest invoice file taken: a thousand items weigh about half a megabyte.
constexpr std::size_t kUploadLimit = 10u << 20;
// Schema errors shown in the preview: the first few say what is wrong.
constexpr std::size_t kSchemaErrorsShown = 5;
// Items named when an import is refused for products it would not register.
constexpr std::size_t kItemsNamed = 3;
constexpr std::int64_t kMaxListed = 500;

// The uploaded file read as an invoice; 422 for what is not one.
SupplierInvoice readUpload(RequestContext& ctx, std::optional<XmlDocument>& document) {
    const auto& file = ctx.uploadedFile("file");
    try {
        document.emplace(XmlDocument::parse(file.bytes));
    } catch (const XmlRefused& refused) {
        throw ApiError(422, refused.what());
    }
    return readSupplierInvoice(*document);
}

std::optional<Row> registeredSupplier(Sql& sql, const std::string& digits) {
    return sql.one("SELECT id, nome FROM contatos WHERE tipo = 'FORNECEDOR' AND documento_digitos = ? "
                   "ORDER BY ativo DESC, id LIMIT 1",
                   digits);
}

std::optional<std::int64_t> importedIn(Sql& sql, const std::string& key) {
    const auto row = sql.one("SELECT compra_id FROM notas_entrada WHERE chave_acesso = ? AND status = 'IMPORTADA'", key);
    return row ? std::optional(row->integer("compra_id")) : std::nullopt;
}

struct Product {
    std::int64_t id = 0;
    std::string name;
    std::string unit;  // the unit it is sold in, UN when none is registered
};

Product productOf(const Row& row) {
    std::string unit = row.text("unidade");
    for (char& c : unit) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return {row.integer("id"), row.text("nome"), unit.empty() ? "UN" : unit};
}

// Finds the registered product of each item: by its EAN (a product's GTIN
// or barcode), then by the supplier's own code on the products whose main
// supplier is the issuer. Products registered during an import are
// remembered, so an item repeated further down finds the one just made.
class ProductMatcher {
public:
    ProductMatcher(Sql& sql, std::optional<std::int64_t> supplier) : sql_(sql) {
        if (!supplier) return;
        // One read of the supplier's products instead of one per item (the
        // supplier's code is not indexed).
        sql.each("SELECT id, nome, unidade, codigo_fornecedor FROM produtos WHERE fornecedor_principal_id = ? "
                 "AND codigo_fornecedor <> '' ORDER BY ativo, id DESC",
                 [&](const Row& row) { byCode_[row.text("codigo_fornecedor")] = productOf(row); },
                 *supplier);
    }

    std::optional<Product> find(const InvoiceItem& item) {
        if (!item.ean.empty()) {
            auto known = byEan_.find(item.ean);
            if (known == byEan_.end()) {
                const auto row = sql_.one("SELECT id, nome, unidade FROM produtos WHERE gtin_ean = ? OR codigo_barras = ? "
                                          "ORDER BY ativo DESC, id LIMIT 1",
                                          item.ean, item.ean);
                known = byEan_.emplace(item.ean, row ? std::optional(productOf(*row)) : std::nullopt).first;
            }
            if (known->second) return known->second;
        }
        const auto byCode = byCode_.find(item.code);
        if (byCode != byCode_.end()) return byCode->second;
        return std::nullopt;
    }

    void remember(const InvoiceItem& item, const Product& product) {
        if (!item.ean.empty()) byEan_[item.ean] = product;
        byCode_[item.code] = product;
    }

private:
    Sql& sql_;
    std::unordered_map<std::string, std::optional<Product>> byEan_;
    std::unordered_map<std::string, Product> byCode_;
};

// The shop's unit of measure for the invoice's commercial unit; the
// invoice's own, in capitals, when the catalogue knows no such unit.
std::string sameUnit(const std::string& invoiceUnit) {
    std::string u;
    for (char c : invoiceUnit) u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const std::map<std::string, std::string> kUnits = {
        {"UN", "UN"},   {"UND", "UN"},  {"UNID", "UN"}, {"UNIDADE", "UN"}, {"CX", "CX"},   {"CAIXA", "CX"},
        {"PC", "PC"},   {"PCT", "PC"},  {"PÇ", "PC"},   {"PECA", "PC"},    {"PEÇA", "PC"},  {"KG", "KG"},
        {"G", "G"},     {"GR", "G"},    {"L", "L"},     {"LT", "L"},       {"LITRO", "L"},  {"ML", "ML"},
        {"M", "M"},     {"MT", "M"},    {"PAR", "PAR"}, {"PR", "PAR"},     {"KIT", "KIT"}};
    const auto found = kUnits.find(u);
    return found == kUnits.end() ? u : found->second;
}

// The unit a product registered from the invoice is sold in: UN when the
// invoice's is none the catalogue knows.
std::string catalogueUnit(const std::string& invoiceUnit) {
    const std::string unit = sameUnit(invoiceUnit);
    const auto known = {"UN", "CX", "PC", "KG", "G", "L", "ML", "M", "PAR", "KIT"};
    return std::find(known.begin(), known.end(), unit) == known.end() ? "UN" : unit;
}

// A box on the invoice is not one unit on the shelf: an item matched to a
// product sold in another unit enters the stock in the invoice's quantity,
// which the user must check before confirming.
std::optional<std::string> unitMismatch(const InvoiceItem& item, const Product& product) {
    const std::string unit = sameUnit(item.unit.empty() ? "UN" : item.unit);
    if (unit == product.unit) return std::nullopt;
    return "O item " + std::to_string(item.number) + " (" + item.description + ") vem em " + unit + " e foi associado a " +
           product.name + ", vendido em " + product.unit + ": a quantidade entra como está (" +
           quantityText(item.quantity) + " " + product.unit + "); confira a conversão antes de confirmar.";
}

// Text cut to at most `most` characters (not bytes) for a bounded column.
std::string cut(const std::string& text, std::size_t most) {
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && ++characters > most) return text.substr(0, i);
    }
    return text;
}

std::int64_t registerSupplier(Sql& sql, const InvoiceIssuer& issuer) {
    ContactRecord r;
    r.nome = cut(issuer.name, 150);
    r.tipoPessoa = issuer.isCompany() ? "JURIDICA" : "FISICA";
    r.documento = formattedDocument(issuer.document);
    r.rgIe = cut(issuer.stateRegistration, 20);
    r.telefone = cut(issuer.phone, 20);
    r.cep = issuer.postalCode.size() == 8 ? issuer.postalCode.substr(0, 5) + "-" + issuer.postalCode.substr(5)
                                           : cut(issuer.postalCode, 10);
    r.logradouro = cut(issuer.street, 150);
    r.numero = cut(issuer.number, 20);
    r.complemento = cut(issuer.complement, 80);
    r.bairro = cut(issuer.district, 80);
    r.cidade = cut(issuer.city, 80);
    r.uf = issuer.state.size() == 2 ? issuer.state : "";
    r.codigoMunicipio = issuer.cityCode.size() <= 7 ? issuer.cityCode : "";
    r.observacao = issuer.tradeName.empty() ? "" : "Nome fantasia: " + cut(issuer.tradeName, 60) + ". ";
    r.observacao += "Cadastrado pela importação de uma NF-e.";
    return insertContact(sql, kSupplierKind, r);
}

// A product the catalogue did not know, as the invoice describes it. Its
// sale price starts at its cost, so nothing is sold below cost before the
// shop sets a price; its code follows the catalogue's own (P and the id).
Product registerProduct(Sql& sql, const InvoiceItem& item, const SupplierInvoice& invoice, std::int64_t supplier) {
    ProductRecord r;
    r.tipoCadastro = "PRODUTO";
    r.nome = cut(item.description, 120);
    r.unidade = catalogueUnit(item.unit);
    r.condicao = "NOVO";
    // A product's cost and price are kept in cents.
    r.custo = centsFromUnitValue(item.unitValue);
    r.preco = r.custo;
    if (validGtin(item.ean)) r.gtinEan = r.codigoBarras = item.ean;
    r.ncm = item.ncm.size() == 8 && item.ncm.find_first_not_of("0123456789") == std::string::npos ? item.ncm : "";
    r.fornecedorPrincipalId = supplier;
    r.codigoFornecedor = cut(item.code, 60);
    r.descricaoFornecedor = cut(item.description, 200);
    r.observacao = "Cadastrado pela importação da NF-e " + invoice.number + "/" + invoice.series +
                   "; revise o preço de venda.";
    checkAgainstCatalogue(sql, r, std::nullopt);
    const std::int64_t id = insertProduct(sql, r);
    char code[24];
    std::snprintf(code, sizeof code, "P%04lld", static_cast<long long>(id));
    sql.run("UPDATE produtos SET codigo = ? WHERE id = ? AND NOT EXISTS (SELECT 1 FROM produtos WHERE codigo = ?)",
            std::string(code), id, std::string(code));
    return {id, r.nome, r.unidade};
}

// What the user should know before confirming, none of which stops an import.
std::vector<std::string> warnings(Sql& sql, const XmlDocument& document, std::string_view bytes,
                                  const SupplierInvoice& invoice, const std::vector<std::string>& units) {
    std::vector<std::string> out;
    for (const auto& error : nfeSchemaErrors(document, kSchemaErrorsShown)) out.push_back("Esquema da NF-e, " + error);
    // A signature that does not verify means the file was changed after the
    // supplier signed it (or was never signed by a real key): the user should
    // check it at the authoriser before paying, as for a file without protocol.
    if (const SignatureCheck signature = verifyEnveloped(std::string(bytes)); signature.present && !signature.valid)
        out.push_back(signature.problem);
    if (!invoice.authorised)
        out.push_back("Esta NF-e não traz o protocolo de autorização (é o arquivo NFe, não o nfeProc); confira na "
                      "SEFAZ se ela foi autorizada antes de pagar o fornecedor.");
    const bool validIssuer =
        invoice.issuer.isCompany() ? validCnpj(invoice.issuer.document) : validCpf(invoice.issuer.document);
    if (!validIssuer)
        out.push_back("O documento do emitente (" + formattedDocument(invoice.issuer.document) +
                      ") não confere pelos dígitos verificadores.");
    const auto company = sql.one("SELECT documento FROM empresa WHERE id = 1");
    const std::string companyDigits = company ? documentDigits(company->text("documento")) : "";
    if (!companyDigits.empty() && invoice.recipientDocument != companyDigits)
        out.push_back(invoice.recipientDocument.empty()
                          ? "A NF-e não traz o destinatário; confira se ela foi emitida para a empresa."
                          : "A NF-e foi emitida para " + formattedDocument(invoice.recipientDocument) +
                                ", que não é o CNPJ da empresa (" + formattedDocument(companyDigits) + ").");
    // What the import would refuse, said before the user confirms.
    const auto inconsistent = invoiceInconsistencies(invoice, true);
    out.insert(out.end(), inconsistent.begin(), inconsistent.end());
    out.insert(out.end(), invoice.notes.begin(), invoice.notes.end());
    out.insert(out.end(), units.begin(), units.end());
    if (const auto purchase = importedIn(sql, invoice.accessKey))
        out.push_back("Esta NF-e já foi importada na compra #" + std::to_string(*purchase) + ".");
    return out;
}

json preview(RequestContext& ctx) {
    std::optional<XmlDocument> document;
    const SupplierInvoice invoice = readUpload(ctx, document);
    Sql sql(ctx.db);
    const auto supplier = registeredSupplier(sql, invoice.issuer.document);
    ProductMatcher matcher(sql, supplier ? std::optional(supplier->integer("id")) : std::nullopt);
    json items = json::array();
    std::vector<std::string> units;
    for (const auto& item : invoice.items) {
        const auto product = matcher.find(item);
        if (product)
            if (auto mismatch = unitMismatch(item, *product)) units.push_back(std::move(*mismatch));
        items.push_back({{"item", item.number},
                         {"codigo", item.code},
                         {"ean", item.ean},
                         {"descricao", item.description},
                         {"ncm", item.ncm},
                         {"cfop", item.cfop},
                         {"unidade", item.unit},
                         {"quantidade", quantityFromThousandths(item.quantity)},
                         {"valor_unitario", reaisFromUnitValue(item.unitValue)},
                         {"valor_total", reaisFromCents(item.total)},
                         {"produto_id", product ? json(product->id) : json(nullptr)},
                         {"produto_nome", product ? json(product->name) : json(nullptr)},
                         {"produto_unidade", product ? json(product->unit) : json(nullptr)}});
    }
    json nota = {{"fornecedor_nome", invoice.issuer.name},
                 {"fornecedor_cnpj", formattedDocument(invoice.issuer.document)},
                 {"fornecedor_id", supplier ? json(supplier->integer("id")) : json(nullptr)},
                 {"numero", invoice.number},
                 {"serie", invoice.series},
                 {"data_emissao", invoice.issueDate},
                 {"valor_total", reaisFromCents(invoice.total)},
                 {"chave", invoice.accessKey},
                 {"protocolo", invoice.protocol},
                 {"itens", std::move(items)}};
    return {{"nota", std::move(nota)}, {"avisos_validacao", warnings(sql, *document, ctx.uploadedFile("file").bytes, invoice, units)}};
}

// The payables of an imported invoice: one per instalment, or one of the
// whole invoice due on its issue day when it lists none.
std::vector<PurchasePayable> payablesOf(const SupplierInvoice& invoice) {
    std::vector<PurchasePayable> out;
    std::vector<const InvoiceInstalment*> due;
    for (const auto& d : invoice.instalments)
        if (d.value > 0) due.push_back(&d);
    for (std::size_t i = 0; i < due.size(); ++i)
        out.push_back({due[i]->value, due[i]->dueDate.empty() ? invoice.issueDate : due[i]->dueDate,
                       due[i]->number.empty() ? invoice.number : due[i]->number,
                       std::to_string(i + 1) + "/" + std::to_string(due.size())});
    if (invoice.instalments.empty() && invoice.total > 0)
        out.push_back({invoice.total, invoice.issueDate, invoice.number, ""});
    return out;
}

// "3 itens não têm produto cadastrado: item 2 (Café ...), ..."
[[noreturn]] void refuseUnmatched(const std::vector<const InvoiceItem*>& unmatched) {
    std::string named;
    for (std::size_t i = 0; i < unmatched.size() && i < kItemsNamed; ++i)
        named += (i ? ", " : "") + std::string("item ") + std::to_string(unmatched[i]->number) + " (" +
                 unmatched[i]->description + ")";
    if (unmatched.size() > kItemsNamed) named += " e outros";
    const std::string count = unmatched.size() == 1 ? "1 item da nota não tem produto cadastrado"
                                                    : std::to_string(unmatched.size()) +
                                                          " itens da nota não têm produto cadastrado";
    throw ApiError(422, count + ": " + named +
                            ". Cadastre-os ou importe com \"Produtos novos: Cadastrar automaticamente\"; nada foi "
                            "importado.");
}

json import(RequestContext& ctx) {
    const std::int64_t unit = ctx.unitFromQuery();
    const auto deposit = ctx.queryInt("deposito_id");
    if (!deposit) throw ApiError(422, "Informe o depósito de destino (deposito_id).");
    const bool updateCosts = ctx.queryFlag("atualizar_custo", true);
    const bool registerProducts = ctx.queryFlag("cadastrar_produtos", true);
    const bool createPayables = ctx.queryFlag("gerar_financeiro", true);
    std::optional<XmlDocument> document;
    const SupplierInvoice invoice = readUpload(ctx, document);
    // Figures that disagree would book a purchase, costs or payables the
    // invoice does not support; the preview showed the same reasons.
    if (const auto reasons = invoiceInconsistencies(invoice, createPayables); !reasons.empty()) {
        std::string detail = "A NF-e não foi importada porque seus valores não conferem:";
        for (const auto& reason : reasons) detail += " " + reason;
        throw ApiError(422, detail + " Confira o arquivo com o fornecedor; nada foi importado.");
    }

    Sql sql(ctx.db);
    WriteTransaction tx(ctx.db);
    if (const auto earlier = importedIn(sql, invoice.accessKey))
        throw ApiError(409, "Esta NF-e já foi importada na compra #" + std::to_string(*earlier) + ".");

    const auto known = registeredSupplier(sql, invoice.issuer.document);
    ProductMatcher matcher(sql, known ? std::optional(known->integer("id")) : std::nullopt);
    std::vector<std::optional<Product>> matched;
    std::vector<const InvoiceItem*> unmatched;
    for (const auto& item : invoice.items) {
        matched.push_back(matcher.find(item));
        if (!matched.back()) unmatched.push_back(&item);
    }
    if (!unmatched.empty() && !registerProducts) refuseUnmatched(unmatched);
    const std::int64_t supplier = known ? known->integer("id") : registerSupplier(sql, invoice.issuer);

    // One purchase line per product: an invoice may list a product twice.
    std::vector<PurchaseLine> lines;
    std::map<std::int64_t, std::size_t> lineOf;
    int registered = 0;
    for (std::size_t i = 0; i < invoice.items.size(); ++i) {
        const InvoiceItem& item = invoice.items[i];
        auto product = matched[i] ? matched[i] : matcher.find(item);  // perhaps registered for an earlier item
        if (!product) {
            product = registerProduct(sql, item, invoice, supplier);
            matcher.remember(item, *product);
            ++registered;
        }
        const auto [at, added] = lineOf.emplace(product->id, lines.size());
        if (added) {
            lines.push_back({product->id, item.quantity, item.unitValue, item.total});
        } else {
            PurchaseLine& line = lines[at->second];
            line.quantity += item.quantity;
            line.total += item.total;
            // The cost of the whole quantity, to four decimals, half up.
            line.unitCost = static_cast<UnitValue>((static_cast<__int128>(line.total) * 200'000 + line.quantity) /
                                                   (2 * static_cast<__int128>(line.quantity)));
        }
    }

    NewPurchase purchase;
    purchase.unit = unit;
    purchase.deposit = *deposit;
    purchase.supplier = supplier;
    purchase.user = ctx.signedIn().id;
    purchase.origem = purchase_origin::kInvoice;
    purchase.documento = "NF-e " + invoice.number + "/" + invoice.series;
    purchase.formaPagamento = "PRAZO";
    purchase.observacao = "Importada da NF-e de chave " + invoice.accessKey + ".";
    purchase.lines = std::move(lines);
    purchase.updateCosts = updateCosts;
    // The purchase's total is the invoice's: what the lines do not explain
    // (freight, taxes on top, discounts) is carried as additions or discount.
    const Cents goods = linesTotal(purchase.lines);
    if (invoice.total >= goods)
        purchase.acrescimos = invoice.total - goods;
    else
        purchase.desconto = goods - invoice.total;
    if (createPayables) purchase.payables = payablesOf(invoice);
    purchase.vencimento = purchase.payables.empty() ? invoice.issueDate : purchase.payables.front().vencimento;
    const std::string now = storedNow();
    purchase.at = now;
    const BookedPurchase booked = bookPurchase(sql, purchase);

    const std::int64_t note = sql.insert(
        "INSERT INTO notas_entrada (unidade_id, compra_id, chave_acesso, numero, serie, data_emissao, emitente_nome, "
        "emitente_cnpj, valor_total, protocolo, usuario_id, criado_em) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        unit, booked.id, invoice.accessKey, invoice.number, invoice.series, invoice.issueDate, invoice.issuer.name,
        formattedDocument(invoice.issuer.document), invoice.total, invoice.protocol, ctx.signedIn().id, now);
    logActivity(ctx, {"Compras", "NF-e de entrada importada", std::to_string(booked.id),
                      "NF-e " + invoice.number + "/" + invoice.series + " de " + invoice.issuer.name + ", " +
                          reaisText(invoice.total) + ", na compra #" + std::to_string(booked.id) + " (" +
                          std::to_string(registered) + " produto(s) cadastrado(s), " +
                          std::to_string(booked.payablesCreated) + " conta(s) a pagar).",
                      unit});
    tx.commit();
    ctx.status = 201;
    return {{"compra_id", booked.id},
            {"contas_pagar_geradas", booked.payablesCreated},
            {"produtos_cadastrados", registered},
            {"nota_id", note}};
}

json imported(RequestContext& ctx) {
    const User& user = ctx.signedIn();
    Sql sql(ctx.db);
    const JsonShape shape = JsonShape().flags({}).money({"valor_total"});
    const std::string columns =
        "SELECT n.id, n.data_emissao, n.criado_em, n.emitente_nome, n.emitente_cnpj, n.numero, n.serie, n.valor_total, "
        "n.status, n.chave_acesso, n.compra_id, u.nome AS unidade FROM notas_entrada n "
        "JOIN unidades u ON u.id = n.unidade_id ";
    if (user.isAdmin() || user.todasUnidades)
        return sql.records(shape, columns + "ORDER BY n.id DESC LIMIT ?", kMaxListed);
    return sql.records(shape, columns + "WHERE n.unidade_id = ? ORDER BY n.id DESC LIMIT ?",
                       user.unidadeId.value_or(0), kMaxListed);
}

}  // namespace

void addInvoiceImportRoutes(Router& router) {
    router.add("POST", "/fiscal/entrada/xml/preview", Access::needs({"compras_criar"}), preview, Upload{kUploadLimit});
    router.add("POST", "/fiscal/entrada/xml/importar", Access::needs({"compras_criar"}), import, Upload{kUploadLimit});
    router.add("GET", "/fiscal/entradas", Access::needs({"compras_ver", "compras_criar"}), imported);
}

}  // namespace mervana::service
