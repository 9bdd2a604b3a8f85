/*
 * Reads a supplier's NF-e into a SupplierInvoice and checks whether its figures agree.
 * readSupplierInvoice works inwards from the root element and throws a 422 ApiError at the first
 * thing that makes the file unusable; milder findings become notes on the invoice.
 * invoiceInconsistencies takes the finished invoice and returns its arithmetical disagreements as
 * sentences, without refusing anything. Figures go from text to scaled integers with no floating
 * point: cents for money, thousandths for quantities, ten-thousandths for unit values.
 */
#include "service/src/fiscal/supplier_invoice.hpp"

#include "service/src/core/api_error.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/fiscal/access_key.hpp"
#include "service/src/fiscal/nfe_nodes.hpp"

#include <cctype>
#include <cstring>
#include <string_view>

namespace mervana::service {
namespace {

// It never returns, so code after a failed check's refuse can use the checked pointer or optional
// directly.
[[noreturn]] void refuse(const std::string& detail) { throw ApiError(422, detail); }

using nfe_nodes::attribute;
using nfe_nodes::child;
using nfe_nodes::children;
using nfe_nodes::childText;
using nfe_nodes::text;

// True for an empty text, so callers that need a value test for emptiness or length as well. The
// cast matters because isdigit is undefined for negative char values, which accented bytes can be.
bool allDigits(std::string_view s) {
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Whether a text of digits is the number, leading zeros aside. Compared as
// text, since a file may hold more digits than any integer.
bool sameNumber(std::string_view digits, std::int64_t number) {
    // "000123" matches 123, and a text of nothing but zeros is compared as "0".
    const auto first = digits.find_first_not_of('0');
    return (first == std::string_view::npos ? "0" : digits.substr(first)) == std::to_string(number);
}

// A figure's decimal text ("1234.5678") scaled to `decimals` places, what
// lies beyond rounded half up: exact, with no binary fraction on the way.
struct Scaled {
    // The figure as an integer in units of the last kept place: 1234.5678 at two places is 123457,
    // with rounded set.
    std::int64_t value = 0;
    bool rounded = false;  // non-zero digits were dropped
};
// Accepts digits, optionally followed by a point and at least one more digit. A sign, comma, space
// or exponent gives nullopt, and so do "12." and ".5".
std::optional<Scaled> scaled(std::string_view digits, int decimals) {
    std::size_t i = 0;
    std::int64_t value = 0;
    int whole = 0;
    while (i < digits.size() && std::isdigit(static_cast<unsigned char>(digits[i]))) {
        if (++whole > 15) return std::nullopt;
        value = value * 10 + (digits[i++] - '0');
    }
    if (whole == 0) return std::nullopt;
    Scaled out;
    int kept = 0;
    bool roundUp = false;
    if (i < digits.size() && digits[i] == '.') {
        ++i;
        if (i == digits.size()) return std::nullopt;
        for (int position = 0; i < digits.size(); ++i, ++position) {
            if (!std::isdigit(static_cast<unsigned char>(digits[i]))) return std::nullopt;
            const int d = digits[i] - '0';
            if (position < decimals) {
                value = value * 10 + d;
                ++kept;
            } else {
                // The first dropped digit alone decides the rounding, while any non-zero dropped
                // digit sets rounded. At two places 0.0049 gives 0 and 0.005 gives 1, both marked
                // as rounded.
                if (position == decimals) roundUp = d >= 5;
                out.rounded = out.rounded || d != 0;
            }
        }
    }
    if (i != digits.size()) return std::nullopt;
    // Fills the places the text did not give: "12.5" at three places has 125 so far and becomes
    // 12500.
    for (; kept < decimals; ++kept) value *= 10;
    // Adding to the integer carries by itself: 1.999 at two places is 199 plus 1, which is 200.
    out.value = value + (roundUp ? 1 : 0);
    return out;
}

// A decimal text at ten decimal places, what lies beyond dropped: the
// precision vUnCom and qCom are written with, for checking vProd exactly.
std::optional<__int128> atTenPlaces(std::string_view digits) {
    const auto point = digits.find('.');
    const std::string_view whole = digits.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : digits.substr(point + 1);
    if (whole.empty() || whole.size() > 15) return std::nullopt;
    __int128 value = 0;
    for (char c : whole) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    for (int place = 0; place < 10; ++place) {
        // Places the text lacks count as zero, so "1.5" becomes 15000000000.
        const char c = place < static_cast<int>(fraction.size()) ? fraction[place] : '0';
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// qCom x vUnCom to the cent, half up, from their texts; both were read
// already, so they are numbers.
Cents expectedLineTotal(const std::string& quantity, const std::string& unitValue) {
    // Dereferenced unchecked, so both texts must have passed scaled first, as itemOf makes sure.
    // Working from the texts keeps the digits that the stored quantity and unit value lose to
    // rounding. For 3 x 0.335 the product stands for 1.005; adding half a cent and dividing gives
    // 101 cents.
    const __int128 product = *atTenPlaces(quantity) * *atTenPlaces(unitValue);  // 10^-20 of a real
    constexpr __int128 kPerCent = static_cast<__int128>(1'000'000'000'000'000'000);  // 10^18
    return static_cast<Cents>((product + kPerCent / 2) / kPerCent);
}

// An amount of money: absent is zero unless it is required.
Cents money(const xmlNode* parent, std::string_view name, const std::string& what, bool required) {
    // Only an absent element counts as zero. One that is present but empty, negative or above
    // kMaxCents is refused even when the amount is optional. Decimals beyond the cent are rounded
    // without a note.
    const xmlNode* node = child(parent, name);
    if (!node) {
        if (required) refuse("A NF-e não traz " + what + " (" + std::string(name) + ").");
        return 0;
    }
    const std::string value = text(node);
    const auto amount = scaled(value, 2);
    if (!amount || amount->value > kMaxCents)
        refuse("A NF-e traz " + what + " (" + std::string(name) + ") inválido: \"" + value + "\".");
    return amount->value;
}

// "2026-12-16" from "2026-12-16T10:30:00-03:00" or "2026-12-16".
std::optional<std::string> day(const std::string& value) {
    // Checks the shape first, so that the pieces cut out below exist, and leaves the final word on
    // the date to parseStoredTime.
    if (value.size() < 10) return std::nullopt;
    const std::string date = value.substr(0, 10);
    if (date[4] != '-' || date[7] != '-' || !allDigits(date.substr(0, 4)) || !allDigits(date.substr(5, 2)) ||
        !allDigits(date.substr(8, 2)) || !parseStoredTime(date + "T00:00:00"))
        return std::nullopt;
    // Nothing after the T is read and no time zone is converted: 23:30 at -03:00 stays on the day
    // written in the file.
    if (value.size() > 10 && value[10] != 'T') return std::nullopt;
    return date;
}

// What the root element says the file is, before anything else is read.
const xmlNode* invoiceOf(const xmlNode* root, const xmlNode** protocol) {
    // Accepts two roots: nfeProc, which wraps the invoice with its protocol, and a bare NFe.
    const std::string name(reinterpret_cast<const char*>(root->name));
    // The right name in the wrong namespace gets a message of its own, since the general one below
    // would name an element that looks correct.
    if ((name == "nfeProc" || name == "NFe") && !nfe_nodes::is(root, name))
        refuse("O arquivo não é uma NF-e: o elemento " + name + " não está no espaço de nomes da NF-e (" +
               nfe_nodes::kNamespace + ").");
    // protocol is left untouched here, so the caller must have set it to null beforehand.
    if (name == "NFe") return root;
    if (name != "nfeProc")
        refuse("O arquivo não é uma NF-e: o documento principal é <" + name +
               ">. Envie o XML da nota (nfeProc ou NFe), como o fornecedor o entregou.");
    const xmlNode* invoice = child(root, "NFe");
    if (!invoice) refuse("O arquivo não é uma NF-e: o nfeProc não contém a nota (NFe).");
    *protocol = child(child(root, "protNFe"), "infProt");
    return invoice;
}

// Takes the CNPJ and falls back to the CPF. The document and the name are required; the remaining
// fields are copied as found and may be empty.
InvoiceIssuer issuerOf(const xmlNode* emit) {
    InvoiceIssuer issuer;
    issuer.document = childText(emit, "CNPJ");
    if (issuer.document.empty()) issuer.document = childText(emit, "CPF");
    if (issuer.document.empty() || !allDigits(issuer.document) ||
        (issuer.document.size() != 14 && issuer.document.size() != 11))
        refuse("A NF-e não traz o CNPJ ou CPF do emitente.");
    issuer.name = childText(emit, "xNome");
    if (issuer.name.empty()) refuse("A NF-e não traz o nome do emitente (xNome).");
    issuer.tradeName = childText(emit, "xFant");
    issuer.stateRegistration = childText(emit, "IE");
    const xmlNode* address = child(emit, "enderEmit");
    issuer.street = childText(address, "xLgr");
    issuer.number = childText(address, "nro");
    issuer.complement = childText(address, "xCpl");
    issuer.district = childText(address, "xBairro");
    issuer.cityCode = childText(address, "cMun");
    issuer.city = childText(address, "xMun");
    issuer.state = childText(address, "UF");
    issuer.postalCode = childText(address, "CEP");
    issuer.phone = childText(address, "fone");
    return issuer;
}

// Tests the form only: 8, 12, 13 or 14 digits. The check digit is validGtin's part. The words "SEM
// GTIN", which the layout uses for goods without a barcode, fail here because they are not digits.
bool plausibleEan(const std::string& code) {
    return allDigits(code) && (code.size() == 8 || (code.size() >= 12 && code.size() <= 14));
}

// Reads one det element. position is its place in the file, counted from 1, and notes collects
// remarks about rounded figures.
InvoiceItem itemOf(const xmlNode* det, int position, std::vector<std::string>& notes) {
    InvoiceItem item;
    const std::string numbered = attribute(det, "nItem");
    // The limit of three digits keeps stoi within range. Without a usable nItem the place in the
    // file serves, so the third item is called 3.
    item.number = !numbered.empty() && numbered.size() <= 3 && allDigits(numbered) ? std::stoi(numbered) : position;
    const std::string label = "O item " + std::to_string(item.number) + " da NF-e";
    const xmlNode* prod = child(det, "prod");
    if (!prod) refuse(label + " não traz o produto (prod).");
    // Returns a non-empty text or throws, so the code after it needs no check for absence.
    const auto required = [&](std::string_view name, const char* what) {
        std::string value = childText(prod, name);
        if (value.empty()) refuse(label + " não traz " + what + " (" + std::string(name) + ").");
        return value;
    };
    item.code = required("cProd", "o código do produto");
    item.description = required("xProd", "a descrição");
    item.ncm = childText(prod, "NCM");
    item.cfop = childText(prod, "CFOP");
    item.unit = childText(prod, "uCom");
    item.ean = childText(prod, "cEAN");
    // cEANTrib is tried when cEAN is no plausible code. If neither is, the field ends up empty and
    // does not hold a placeholder text.
    if (!plausibleEan(item.ean)) item.ean = childText(prod, "cEANTrib");
    if (!plausibleEan(item.ean)) item.ean.clear();

    // The original text is kept beside the scaled value, for the messages and for
    // expectedLineTotal.
    const std::string quantity = required("qCom", "a quantidade");
    const auto q = scaled(quantity, 3);
    if (!q || q->value > kMaxThousandths) refuse(label + " traz uma quantidade inválida: \"" + quantity + "\".");
    // Tested after rounding, so 0.0004 is refused as zero too; the message shows the text as the
    // file has it.
    if (q->value == 0) refuse(label + " traz quantidade zero (" + quantity + ").");
    item.quantity = q->value;
    // 1.23456 enters as 1235 thousandths, and the note tells the user that the stored quantity
    // differs from the file's.
    if (q->rounded)
        notes.push_back("A quantidade do item " + std::to_string(item.number) + " (" + quantity +
                        ") tem mais de três casas decimais; ela entra como " + quantityText(item.quantity) + ".");

    const std::string unitValue = required("vUnCom", "o valor unitário");
    const auto v = scaled(unitValue, 4);
    // The limit is kMaxCents converted to the unit value's own scale, so that both sides count the
    // same unit.
    if (!v || v->value > unitValueFromCents(kMaxCents))
        refuse(label + " traz um valor unitário inválido: \"" + unitValue + "\".");
    item.unitValue = v->value;
    if (v->rounded)
        notes.push_back("O valor unitário do item " + std::to_string(item.number) + " (" + unitValue +
                        ") tem mais de quatro casas decimais; ele entra como " + unitValueText(item.unitValue) + ".");
    const std::string total = required("vProd", "o valor total");
    const auto t = scaled(total, 2);
    if (!t || t->value > kMaxCents) refuse(label + " traz um valor total inválido: \"" + total + "\".");
    item.total = t->value;
    // The stated total and the calculated one are stored side by side. A difference is not refused
    // here; invoiceInconsistencies reports it.
    item.expectedTotal = expectedLineTotal(quantity, unitValue);
    return item;
}

}  // namespace

// Punctuates by length: 12345678901234 becomes 12.345.678/9012-34 and 12345678901 becomes
// 123.456.789-01. Other texts come back unchanged.
std::string formattedDocument(const std::string& d) {
    if (d.size() == 14 && allDigits(d))
        return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) + "-" + d.substr(12);
    if (d.size() == 11 && allDigits(d))
        return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9);
    return d;
}

bool validGtin(const std::string& digits) {
    if (!plausibleEan(digits)) return false;
    // Weights 3 and 1 alternate from the digit before the check digit.
    int sum = 0;
    // The last digit is left out of the sum. For 12345670 the 7 has weight 3, the 6 weight 1 and
    // so on, which adds up to 60.
    for (std::size_t i = 0; i + 1 < digits.size(); ++i) {
        const std::size_t fromRight = digits.size() - 1 - i;
        sum += (digits[i] - '0') * (fromRight % 2 == 1 ? 3 : 1);
    }
    // The outer remainder turns 10 into 0: a sum of 60 calls for check digit 0, as in 12345670.
    return (10 - sum % 10) % 10 == digits.back() - '0';
}

// Returns one sentence for each disagreement, and an empty list when the figures agree.
// withPayables tells whether the instalments are compared as well.
std::vector<std::string> invoiceInconsistencies(const SupplierInvoice& invoice, bool withPayables) {
    std::vector<std::string> out;
    Cents items = 0;
    for (const auto& item : invoice.items) {
        items += item.total;
        if (!item.totalAgrees())
            out.push_back("O item " + std::to_string(item.number) + " da NF-e (" + item.description + ") traz o valor " +
                          reaisText(item.total) + ", mas " + quantityText(item.quantity) + " x " +
                          unitValueText(item.unitValue) + " dá " + reaisText(item.expectedTotal) + ".");
    }
    // Without goodsStated an invoice that omits vProd would be compared with a zero that money
    // filled in, and reported here and below for no reason.
    if (invoice.goodsStated && items != invoice.goods)
        out.push_back("Os itens da NF-e somam " + reaisText(items) + ", mas o valor dos produtos da nota (vProd) é " +
                      reaisText(invoice.goods) + ".");
    // vNF as the layout composes it from the totals' group.
    const Cents composed = invoice.goods - invoice.discount - invoice.exemptIcms + invoice.st + invoice.fcpSt +
                           invoice.freight + invoice.insurance + invoice.other + invoice.importTax + invoice.ipi +
                           invoice.ipiReturned;
    // Compared to the exact cent. Goods of 1000.00 less a discount of 50.00, plus freight of 30.00
    // and IPI of 20.00, must give a vNF of 1000.00.
    if (invoice.goodsStated && composed != invoice.total)
        out.push_back("O valor da nota (vNF, " + reaisText(invoice.total) +
                      ") não confere com seus totais: produtos menos descontos, mais frete, seguro, impostos e outras "
                      "despesas dão " + reaisText(composed) + ".");
    // An invoice without instalments is skipped, since its sum of zero would differ from any total
    // above zero.
    if (withPayables && !invoice.instalments.empty()) {
        Cents sum = 0;
        for (const auto& d : invoice.instalments) sum += d.value;
        if (sum != invoice.total)
            out.push_back("A soma das duplicatas (" + reaisText(sum) + ") difere do valor da nota (" +
                          reaisText(invoice.total) + ").");
    }
    return out;
}

// Checks what kind of document it is before reading the details, so a wrong file gets a message
// about its kind and not about some missing field. An invoice is returned only when no check
// refused it.
SupplierInvoice readSupplierInvoice(const XmlDocument& document) {
    const xmlNode* protocol = nullptr;
    const xmlNode* nfe = invoiceOf(document.root(), &protocol);
    const xmlNode* inf = child(nfe, "infNFe");
    if (!inf) refuse("O arquivo não é uma NF-e: falta o grupo infNFe.");
    const std::string version = attribute(inf, "versao");
    // Compared as text, so only "4.00" exactly passes. The field names read below are the ones
    // that layout uses.
    if (version != "4.00")
        refuse("Esta NF-e está no leiaute " + (version.empty() ? std::string("(sem versão)") : version) +
               ", que não é mais aceito; só o leiaute 4.00 pode ser importado.");

    SupplierInvoice invoice;
    const xmlNode* ide = child(inf, "ide");
    if (!ide) refuse("A NF-e não traz a identificação da nota (ide).");
    const std::string model = childText(ide, "mod");
    // Tested apart from other models so that someone who uploads a consumer receipt is told what
    // the file is.
    if (model == "65")
        refuse("Este arquivo é uma NFC-e (modelo 65), o cupom fiscal do consumidor; só a NF-e (modelo 55) entra como "
               "compra.");
    if (model != "55") refuse("A NF-e traz o modelo de documento \"" + model + "\"; só o modelo 55 pode ser importado.");
    invoice.model = 55;

    const std::string id = attribute(inf, "Id");
    // The Id is the access key behind the prefix NFe, so the three letters are cut off before
    // readAccessKey sees it.
    if (id.rfind("NFe", 0) != 0) refuse("A NF-e não traz a chave de acesso no atributo Id do grupo infNFe.");
    const auto key = readAccessKey(id.substr(3));
    if (!key.key) refuse(key.problem);
    invoice.accessKey = key.key->digits;
    // The model also stands inside the key, so it is checked there as well as in ide.
    if (key.key->model != 55)
        refuse("A chave de acesso " + invoice.accessKey + " é de uma NFC-e (modelo 65); só a NF-e (modelo 55) entra "
               "como compra.");

    invoice.number = childText(ide, "nNF");
    invoice.series = childText(ide, "serie");
    // Number and series stay texts, so their length cannot overflow an integer; sameNumber
    // compares them with the key later.
    if (invoice.number.empty() || !allDigits(invoice.number)) refuse("A NF-e não traz o número da nota (nNF).");
    if (invoice.series.empty() || !allDigits(invoice.series)) refuse("A NF-e não traz a série da nota (serie).");
    const std::string issued = childText(ide, "dhEmi");
    const auto issueDay = day(issued);
    if (!issueDay) refuse("A NF-e não traz uma data de emissão válida (dhEmi): \"" + issued + "\".");
    invoice.issueDate = *issueDay;

    invoice.issuer = issuerOf(child(inf, "emit"));
    const xmlNode* dest = child(inf, "dest");
    // The recipient is only recorded, CNPJ before CPF. It may end up empty, and no comparison with
    // the company is made here.
    invoice.recipientDocument = childText(dest, "CNPJ");
    if (invoice.recipientDocument.empty()) invoice.recipientDocument = childText(dest, "CPF");

    // The key has 14 places for the issuer, so an 11-digit CPF is padded in front: 12345678901
    // becomes 00012345678901.
    const std::string keyIssuer = invoice.issuer.document.size() == 11 ? "000" + invoice.issuer.document
                                                                         : invoice.issuer.document;
    // A mismatch with the issuer, number or series adds a note and lets the import go on, unlike a
    // mismatch with the protocol's key below.
    if (key.key->issuerDocument != keyIssuer || !sameNumber(invoice.number, key.key->number) ||
        !sameNumber(invoice.series, key.key->series))
        invoice.notes.push_back("A chave de acesso não corresponde ao emitente, ao número ou à série da nota; "
                                "confira o arquivo com o fornecedor.");

    // Skipped when no protocol was found, as with a bare NFe; authorised is then not set here.
    if (protocol) {
        invoice.statusCode = childText(protocol, "cStat");
        invoice.statusReason = childText(protocol, "xMotivo");
        // 100 and 150 are the statuses accepted. An empty status is refused as well.
        if (invoice.statusCode != "100" && invoice.statusCode != "150")
            refuse("A NF-e não está autorizada: o protocolo traz a situação " +
                   (invoice.statusCode.empty() ? std::string("(vazia)") : invoice.statusCode) +
                   (invoice.statusReason.empty() ? std::string() : " - " + invoice.statusReason) +
                   ". Só uma nota autorizada pode ser importada.");
        const std::string protocolKey = childText(protocol, "chNFe");
        // Ties the protocol to this invoice, so that the protocol of another one cannot make it
        // count as authorised.
        if (protocolKey != invoice.accessKey)
            refuse("A chave de acesso do protocolo de autorização (" + protocolKey + ") não é a da nota (" +
                   invoice.accessKey + "); o arquivo foi alterado.");
        invoice.authorised = true;
        invoice.protocol = childText(protocol, "nProt");
    }

    const xmlNode* totals = child(child(inf, "total"), "ICMSTot");
    if (!totals) refuse("A NF-e não traz os totais da nota (ICMSTot).");
    // vNF is the one total that must be present. The others become zero when absent.
    invoice.total = money(totals, "vNF", "o valor total da nota", true);
    invoice.goods = money(totals, "vProd", "o valor dos produtos", false);
    // Kept separately because money gives zero both for an absent vProd and for one that says
    // 0.00.
    invoice.goodsStated = child(totals, "vProd") != nullptr;
    invoice.exemptIcms = money(totals, "vICMSDeson", "o valor do ICMS desonerado", false);
    invoice.fcpSt = money(totals, "vFCPST", "o valor do FCP retido por substituição tributária", false);
    invoice.importTax = money(totals, "vII", "o valor do imposto de importação", false);
    invoice.ipiReturned = money(totals, "vIPIDevol", "o valor do IPI devolvido", false);
    invoice.discount = money(totals, "vDesc", "o valor do desconto", false);
    invoice.freight = money(totals, "vFrete", "o valor do frete", false);
    invoice.insurance = money(totals, "vSeg", "o valor do seguro", false);
    invoice.other = money(totals, "vOutro", "o valor de outras despesas", false);
    invoice.ipi = money(totals, "vIPI", "o valor do IPI", false);
    invoice.st = money(totals, "vST", "o valor da substituição tributária", false);

    const auto items = children(inf, "det");
    if (items.empty()) refuse("A NF-e não traz itens (det).");
    int position = 0;
    // position is raised before the call, so the first item gets 1. Items stay in file order, and
    // their rounding notes follow any note about the key.
    for (const xmlNode* det : items) invoice.items.push_back(itemOf(det, ++position, invoice.notes));

    for (const xmlNode* dup : children(child(inf, "cobr"), "dup")) {
        InvoiceInstalment instalment;
        instalment.number = childText(dup, "nDup");
        const std::string due = childText(dup, "dVenc");
        // An instalment without a due date is accepted, and dueDate is not assigned.
        if (!due.empty()) {
            const auto dueDay = day(due);
            // day would also take a date followed by a time; the length test limits dVenc to the
            // plain date.
            if (!dueDay || due.size() != 10) refuse("A duplicata " + instalment.number + " traz um vencimento inválido: \"" + due + "\".");
            instalment.dueDate = *dueDay;
        }
        const std::string value = childText(dup, "vDup");
        // The value is required: an absent vDup reads as an empty text, which scaled turns down.
        const auto amount = scaled(value, 2);
        if (!amount || amount->value > kMaxCents)
            refuse("A duplicata " + instalment.number + " traz um valor inválido: \"" + value + "\".");
        instalment.value = amount->value;
        invoice.instalments.push_back(std::move(instalment));
    }
    return invoice;
}

}  // namespace mervana::service
