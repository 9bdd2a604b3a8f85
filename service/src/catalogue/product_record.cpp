/*
 * Turns the product form's JSON into a checked ProductRecord, saves it to produtos and writes
 * products back out as JSON text. A save calls readProductRecord first, which needs no database,
 * then checkAgainstCatalogue for the rules that depend on other rows, then insertProduct or
 * updateProduct. Those two and productRecords share kColumns, so the column list decides what is
 * written and what can be read. Money is kept in cents and the stock limits in thousandths;
 * productRecords converts both back on the way out.
 */
#include "service/src/catalogue/product_record.hpp"

#include "common/json_writer.hpp"
#include "service/src/core/api_error.hpp"
#include "service/src/core/fields.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace mervana::service {
namespace {

using nlohmann::json;

// The comparison is exact, so "un" is refused. The error text in readProductRecord repeats this
// list and has to change with it.
constexpr std::array<std::string_view, 10> kUnits = {"UN", "CX", "PC", "KG", "G", "L", "ML", "M", "PAR", "KIT"};
constexpr std::array<std::string_view, 3> kConditions = {"NOVO", "USADO", "RECONDICIONADO"};

template <std::size_t N>
bool oneOf(const std::string& value, const std::array<std::string_view, N>& allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// True for empty text as well, so fiscalCode tests emptiness and length itself. The unsigned char
// parameter keeps bytes above 127 from reaching std::isdigit as negative values, which is
// undefined.
bool allDigits(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// Text within its length in characters, as a person counts them.
std::string boundedText(const json& body, const char* key, const char* label, std::size_t max) {
    std::string text = optionalText(body, key);
    if (characterCount(text) > max)
        throw ApiError(422, std::string(label) + " deve ter no máximo " + std::to_string(max) + " caracteres.");
    return text;
}

// A fiscal code: empty (not set) or exactly `digits` digits.
std::string fiscalCode(const json& body, const char* key, const char* label, std::size_t digits) {
    std::string code = optionalText(body, key);
    // size() counts bytes, which equals the digit count here because anything but digits is
    // refused anyway. With digits = 8, "12345678" passes, while "1234.56.78" fails on both length
    // and dots.
    if (!code.empty() && (code.size() != digits || !allDigits(code)))
        throw ApiError(422, std::string(label) + " deve ter " + std::to_string(digits) + " dígitos.");
    return code;
}

// A measure or rate: a finite number from 0 to `max`, 0 when absent.
double boundedNumber(const json& body, const char* key, const char* label, double max, const char* maxText) {
    const double value = optionalNumber(body, key).value_or(0);
    if (value < 0) throw ApiError(422, std::string(label) + " não pode ser negativo.");
    if (value > max) throw ApiError(422, std::string("O campo ") + key + " deve ser de no máximo " + maxText + ".");
    return value;
}

// A stock figure in thousandths: 0 or more, at most 1.000.000, 0 when absent.
Thousandths stockFigure(const json& body, const char* key, const char* label) {
    const double value = optionalNumber(body, key).value_or(0);
    if (value < 0) throw ApiError(422, std::string(label) + " não pode ser negativo.");
    // The limit is compared before the conversion, so thousandthsFrom is not handed a figure above
    // it. A sent 1.5 becomes 1500 thousandths.
    if (value > quantityFromThousandths(kMaxThousandths))
        throw ApiError(422, std::string("O campo ") + key + " deve ser de no máximo 1.000.000.");
    return thousandthsFrom(value);
}

std::string withDefault(std::string value, const char* fallback) { return value.empty() ? fallback : value; }

// Another product that already carries `value` as its code, or as its
// barcode or GTIN; each column is indexed.
std::optional<Row> codeHolder(Sql& sql, const std::string& value, std::optional<std::int64_t> self) {
    // Products without a code all hold empty text, so an empty value must not count as a clash.
    if (value.empty()) return std::nullopt;
    // A new product has no id yet and passes 0, which excludes no row as long as ids are positive.
    // On an edit the product's own row is left out, or saving it with its code unchanged would be
    // refused.
    return sql.one("SELECT id, nome FROM produtos WHERE codigo = ? AND id <> ? ORDER BY id", value, self.value_or(0));
}
std::optional<Row> barcodeHolder(Sql& sql, const std::string& value, std::optional<std::int64_t> self) {
    if (value.empty()) return std::nullopt;
    // The same value is bound twice, once for each column, so one call finds it in either place.
    return sql.one("SELECT id, nome FROM produtos WHERE (codigo_barras = ? OR gtin_ean = ?) AND id <> ? ORDER BY id",
                   value, value, self.value_or(0));
}

// Does not return, so checkAgainstCatalogue stops at the first clash. The message names the other
// product and its id so that the user can find it.
[[noreturn]] void taken(const std::string& what, const std::string& value, const Row& other) {
    throw ApiError(409, what + " " + value + " já está em uso no produto " + other.text("nome") + " (ID " +
                            std::to_string(other.integer("id")) + ").");
}

}  // namespace

// Fields are read in a fixed order and the first bad one throws, so one answer reports one
// problem. Absent fields take defaults instead of keeping stored values, and updateProduct writes
// every column: an edit must therefore send the whole record, not just what changed. When a
// picture is sent, image is set and imagemPath stays empty until the caller has stored the file
// and knows its path.
ProductRecord readProductRecord(const json& body) {
    ProductRecord r;
    r.tipoCadastro = withDefault(optionalText(body, "tipo_cadastro"), "PRODUTO");
    if (r.tipoCadastro != "PRODUTO" && r.tipoCadastro != "SERVICO")
        throw ApiError(422, "Tipo de cadastro inválido: use PRODUTO ou SERVICO.");
    r.nome = requiredText(body, "nome", "o nome do produto/serviço");
    if (characterCount(r.nome) > 120) throw ApiError(422, "O nome deve ter no máximo 120 caracteres.");
    r.codigo = boundedText(body, "codigo", "O código interno", 60);
    r.codigoBarras = boundedText(body, "codigo_barras", "O código de barras", 60);
    r.gtinEan = boundedText(body, "gtin_ean", "O GTIN/EAN", 14);
    r.marca = boundedText(body, "marca", "A marca", 80);
    r.categoria = boundedText(body, "categoria", "A categoria", 80);
    r.unidade = withDefault(optionalText(body, "unidade"), "UN");
    if (!oneOf(r.unidade, kUnits))
        throw ApiError(422, "Unidade de medida inválida: use UN, CX, PC, KG, G, L, ML, M, PAR ou KIT.");
    r.condicao = withDefault(optionalText(body, "condicao"), "NOVO");
    if (!oneOf(r.condicao, kConditions)) throw ApiError(422, "Condição inválida: use NOVO, USADO ou RECONDICIONADO.");
    r.custo = optionalMoney(body, "custo", "o custo").value_or(0);
    r.preco = optionalMoney(body, "preco", "o preço").value_or(0);
    r.pesoLiquido = boundedNumber(body, "peso_liquido", "O peso líquido", 1e6, "1.000.000");
    r.pesoBruto = boundedNumber(body, "peso_bruto", "O peso bruto", 1e6, "1.000.000");
    r.largura = boundedNumber(body, "largura", "A largura", 1e6, "1.000.000");
    r.altura = boundedNumber(body, "altura", "A altura", 1e6, "1.000.000");
    r.profundidade = boundedNumber(body, "profundidade", "A profundidade", 1e6, "1.000.000");
    r.descricaoCurta = boundedText(body, "descricao_curta", "A descrição curta", 2000);
    // A picture chosen in the form arrives inside the record; it is stored
    // as a file by the save, never kept as megabytes of text in the row.
    if (const auto sent = body.find("imagem_path");
        sent != body.end() && sent->is_string() && isDataUrl(sent->get_ref<const std::string&>()))
        r.image = readImageDataUrl(sent->get_ref<const std::string&>());
    else
        r.imagemPath = boundedText(body, "imagem_path", "O caminho da imagem", 500);
    r.estoqueMinimo = stockFigure(body, "estoque_minimo", "O estoque mínimo");
    r.estoqueMaximo = stockFigure(body, "estoque_maximo", "O estoque máximo");
    r.estoqueInicial = stockFigure(body, "estoque_inicial", "O estoque inicial");
    r.localizacao = boundedText(body, "localizacao", "A localização", 80);
    r.fornecedorPrincipalId = optionalInt(body, "fornecedor_principal_id");
    r.descricaoFornecedor = boundedText(body, "descricao_fornecedor", "A descrição no fornecedor", 200);
    r.codigoFornecedor = boundedText(body, "codigo_fornecedor", "O código no fornecedor", 60);
    r.origemFiscal = optionalText(body, "origem_fiscal");
    // The length is tested before the character is read, so "10" is refused rather than taken as
    // 1.
    if (!r.origemFiscal.empty() && (r.origemFiscal.size() != 1 || r.origemFiscal[0] < '0' || r.origemFiscal[0] > '8'))
        throw ApiError(422, "A origem da mercadoria deve ser um dígito de 0 a 8.");
    r.ncm = fiscalCode(body, "ncm", "O NCM", 8);
    r.cest = fiscalCode(body, "cest", "O CEST", 7);
    r.indEscala = optionalText(body, "ind_escala");
    if (!r.indEscala.empty() && r.indEscala != "S" && r.indEscala != "N")
        throw ApiError(422, "Produção em escala relevante inválida: use S, N ou vazio.");
    r.csosn = boundedText(body, "csosn", "O CSOSN", 3);
    r.cstIcms = boundedText(body, "cst_icms", "O CST ICMS", 2);
    r.cstPis = boundedText(body, "cst_pis", "O CST PIS", 2);
    r.cstCofins = boundedText(body, "cst_cofins", "O CST COFINS", 2);
    r.cfopInterno = fiscalCode(body, "cfop_interno", "O CFOP dentro do estado", 4);
    r.cfopInterestadual = fiscalCode(body, "cfop_interestadual", "O CFOP interestadual", 4);
    r.aliquotaIcms = boundedNumber(body, "aliquota_icms", "A alíquota de ICMS", 100, "100");
    r.aliquotaPis = boundedNumber(body, "aliquota_pis", "A alíquota de PIS", 100, "100");
    r.aliquotaCofins = boundedNumber(body, "aliquota_cofins", "A alíquota de COFINS", 100, "100");
    r.observacao = boundedText(body, "observacao", "A observação", 500);
    // An absent flag means active, on an edit as much as on a creation.
    r.ativo = optionalBool(body, "ativo").value_or(true);
    // Services hold no stock, so their figures are cleared instead of refused. This comes after
    // reading, so a negative figure is still an error, and before the comparison below, which then
    // always passes for a service.
    if (r.isService()) r.estoqueMinimo = r.estoqueMaximo = r.estoqueInicial = 0;
    // A maximum of 0 means no maximum: a minimum of 10 with a maximum of 0 passes, with a maximum
    // of 5 it is refused.
    if (r.estoqueMaximo > 0 && r.estoqueMaximo < r.estoqueMinimo)
        throw ApiError(422, "O estoque máximo não pode ser menor que o estoque mínimo.");
    return r;
}

// Both create and edit call this inside their write transaction, so no other save can take a code
// between these look-ups and the write. `self` is the product being edited, or nothing for a new
// one.
void checkAgainstCatalogue(Sql& sql, const ProductRecord& r, std::optional<std::int64_t> self) {
    if (const auto other = codeHolder(sql, r.codigo, self)) taken("O código interno", r.codigo, *other);
    // A scanner reads whichever of the two is printed, so a barcode may not
    // be another product's barcode nor its GTIN, and the other way round.
    if (const auto other = barcodeHolder(sql, r.codigoBarras, self))
        taken("O código de barras", r.codigoBarras, *other);
    // Only other products' rows are searched, so one product may carry the same value as its
    // barcode and its GTIN.
    if (const auto other = barcodeHolder(sql, r.gtinEan, self))
        taken("O GTIN/EAN", r.gtinEan, *other);
    if (r.fornecedorPrincipalId &&
        !sql.exists("SELECT 1 FROM contatos WHERE id = ? AND tipo = 'FORNECEDOR'", *r.fornecedorPrincipalId))
        throw ApiError(422, "Fornecedor principal não encontrado.");
}

namespace {
// The columns the form writes, in the order of the values below.
constexpr const char* kColumns[] = {
    "tipo_cadastro", "codigo", "codigo_barras", "nome", "marca", "categoria", "unidade", "custo", "preco",
    "gtin_ean", "condicao", "peso_liquido", "peso_bruto", "largura", "altura", "profundidade", "descricao_curta",
    "imagem_path", "estoque_minimo", "estoque_maximo", "localizacao", "fornecedor_principal_id",
    "descricao_fornecedor", "codigo_fornecedor", "origem_fiscal", "ncm", "cest", "ind_escala", "csosn", "cst_icms",
    "cst_pis", "cst_cofins", "cfop_interno", "cfop_interestadual", "aliquota_icms", "aliquota_pis",
    "aliquota_cofins", "observacao", "ativo"};

// One value for each entry of kColumns, in the same order. Most are text, so two swapped
// neighbours would be stored in each other's column without an error. The opening stock and the
// uploaded picture are absent because the caller handles them: the first becomes a stock movement,
// the second a file.
std::vector<SqlValue> values(const ProductRecord& r) {
    return {r.tipoCadastro, r.codigo, r.codigoBarras, r.nome, r.marca, r.categoria, r.unidade, r.custo, r.preco,
            r.gtinEan, r.condicao, r.pesoLiquido, r.pesoBruto, r.largura, r.altura, r.profundidade,
            r.descricaoCurta, r.imagemPath, r.estoqueMinimo, r.estoqueMaximo, r.localizacao,
            sqlValue(r.fornecedorPrincipalId), r.descricaoFornecedor, r.codigoFornecedor, r.origemFiscal, r.ncm,
            r.cest, r.indEscala, r.csosn, r.cstIcms, r.cstPis, r.cstCofins, r.cfopInterno, r.cfopInterestadual,
            r.aliquotaIcms, r.aliquotaPis, r.aliquotaCofins, r.observacao, sqlValue(r.ativo)};
}
}  // namespace

// Builds "tipo_cadastro, codigo, ..." beside "?, ?, ..." from the same loop, so names and marks
// cannot differ in number. Only the constant column names enter the SQL text; the record's
// contents are bound.
std::int64_t insertProduct(Sql& sql, const ProductRecord& record) {
    std::string names, marks;
    for (const char* column : kColumns) {
        names += names.empty() ? "" : ", ";
        names += column;
        marks += marks.empty() ? "?" : ", ?";
    }
    sql.rows("INSERT INTO produtos (" + names + ") VALUES (" + marks + ")", values(record));
    // SQLite keeps this id per connection and the next insert replaces it, so it is read at once,
    // before create adds the stock movement and the activity entry.
    return sql.connection().getLastInsertRowid();
}

// An id with no row changes nothing and raises no error here; edit looks the product up first and
// answers 404 itself.
void updateProduct(Sql& sql, std::int64_t id, const ProductRecord& record) {
    std::string sets;
    for (const char* column : kColumns) {
        sets += sets.empty() ? "" : ", ";
        sets += std::string(column) + " = ?";
    }
    auto bound = values(record);
    // The id goes last because the WHERE mark follows all the SET marks.
    bound.emplace_back(id);
    sql.rows("UPDATE produtos SET " + sets + " WHERE id = ?", bound);
}

namespace {
// The columns the management list carries: those it shows, the barcode and
// GTIN its labels print, and the type. Ten thousand whole records were near
// 7 MiB, most of it descriptions, fiscal codes and pictures no row shows.
constexpr std::string_view kListedColumns[] = {"tipo_cadastro", "codigo", "codigo_barras", "nome", "marca",
                                               "categoria", "unidade", "custo", "preco", "gtin_ean",
                                               "estoque_minimo", "localizacao", "ativo"};

// Walks kColumns rather than the listed names, so both views keep the same column order. A name in
// kListedColumns that kColumns lacks would simply not appear. The pointers refer to string
// literals and outlive the call.
std::vector<const char*> columnsOf(ProductView view) {
    std::vector<const char*> out;
    for (const char* column : kColumns)
        if (view == ProductView::Whole ||
            std::find(std::begin(kListedColumns), std::end(kListedColumns), column) != std::end(kListedColumns))
            out.push_back(column);
    return out;
}
}  // namespace

// `where` is pasted into the SQL, so it must be empty or start with " AND", and may hold fixed
// text only; anything from a request belongs in `filterValues`, one for each mark and in order.
// The result is always an array, "[]" when nothing matches, which is how oneProduct detects a
// missing product.
std::string productRecords(Sql& sql, std::int64_t unit, const std::string& where,
                           const std::vector<SqlValue>& filterValues, ProductView view) {
    const std::vector<const char*> shown = columnsOf(view);
    std::string columns;
    for (const char* column : shown) columns += std::string(", p.") + column;
    // The unit comes first because its mark sits in the SELECT list, ahead of those in `where`.
    // For unit 3 and " AND p.id = ?" with 42, the bound values are 3, 42.
    std::vector<SqlValue> bound{unit};
    bound.insert(bound.end(), filterValues.begin(), filterValues.end());
    // Written straight from the rows, as the selling list is: ten thousand
    // records of forty fields as a JSON tree took most of a second. Members
    // holding nothing (empty text, a zero, no supplier) are left out, which
    // the screens read as their defaults: the names alone were two thirds of
    // the answer, and ten thousand products must fit the desktop agent's
    // limit for one kept answer (8 MiB). `estoque_inicial` is only ever sent:
    // opening stock is a movement.
    std::string out;
    // Starts with 1 MiB so that a long list does not reallocate again and again; longer answers
    // still grow.
    out.reserve(1 << 20);
    out += '[';
    bool first = true;
    // Can always begin with a comma because every object opens with its id.
    const auto member = [&](std::string_view name) {
        out += ",\"";
        out += name;
        out += "\":";
    };
    const auto number = [&](std::string_view name, double v, bool always = false) {
        if (v == 0 && !always) return;
        member(name);
        mervana::json::appendNumber(out, v);
    };
    // A null matches none of the branches and so is left out, like empty text and zero. That is
    // how a product without a supplier loses its fornecedor_principal_id.
    const auto value = [&](std::string_view name, const SqlValue& v) {
        if (const auto* text = std::get_if<std::string>(&v)) {
            if (text->empty()) return;
            member(name);
            mervana::json::appendString(out, *text);
        } else if (const auto* integer = std::get_if<std::int64_t>(&v)) {
            if (*integer == 0) return;
            member(name);
            out += std::to_string(*integer);
        } else if (const auto* real = std::get_if<double>(&v)) {
            number(name, *real);
        }
    };
    // The LEFT JOIN keeps products that have no supplier, and the COALESCE gives a balance of 0
    // where the unit has no stock rows. "WHERE 1 = 1" lets every filter start with AND. Ordering
    // by id after the name keeps products of equal name in a steady order.
    sql.visitRows(
        "SELECT p.id" + columns +
            // Per product through the stock's primary key: one look-up for
            // one product, and no grouping of the unit's whole stock.
            ", (SELECT COALESCE(SUM(e.quantidade), 0) FROM estoque e JOIN depositos d ON d.id = e.deposito_id "
            " WHERE e.produto_id = p.id AND d.unidade_id = ?) AS estoque_nuvem, "
            "COALESCE(f.nome, '') AS fornecedor_principal "
            "FROM produtos p LEFT JOIN contatos f ON f.id = p.fornecedor_principal_id WHERE 1 = 1" +
            where + " ORDER BY p.nome COLLATE NOCASE, p.id",
        bound, [&](const Row& row) {
            out += first ? "{" : ",{";
            first = false;
            out += "\"id\":" + std::to_string(row.integer("id"));
            for (const char* column : shown) {
                const std::string_view name = column;
                if (name == "custo" || name == "preco") {
                    // Stored as whole cents: 1250 is sent as 12.5.
                    number(name, reaisFromCents(row.integer(name)));
                } else if (name == "estoque_minimo" || name == "estoque_maximo") {
                    number(name, quantityFromThousandths(row.integer(name)));
                } else if (name == "ativo") {
                    // Written even when false, unlike the other members, so an inactive product is
                    // stated and not left to a default.
                    member(name);
                    out += row.flag(name) ? "true" : "false";
                } else {
                    value(name, row.value(name));
                }
            }
            // The balance is sent even at zero, hence the last argument.
            number("estoque_nuvem", quantityFromThousandths(row.integer("estoque_nuvem")), true);
            value("fornecedor_principal", row.value("fornecedor_principal"));
            out += '}';
        });
    out += ']';
    return out;
}

}  // namespace mervana::service
