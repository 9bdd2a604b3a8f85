/*
 * Turns an account form into checked fields, stores accounts, and reads them back as JSON, totals
 * and late charges. Form data is first checked by readAccountFields, which looks only at the body,
 * then by checkCounterparty, which needs the database; insertAccount repeats none of those checks,
 * so they have to come before it. Reading has a single path: accountRecord calls accountRecords,
 * which parses the text that accountRecordsText writes. Amounts and rates stay integers through
 * storage and arithmetic and become decimals only when written to JSON.
 */
#include "service/src/finance/accounts.hpp"

#include "common/json_writer.hpp"
#include "service/src/contacts/linked_record.hpp"
#include "service/src/core/api_error.hpp"
#include "service/src/core/fields.hpp"

#include <algorithm>
#include <cctype>

namespace mervana::service {
namespace {

using nlohmann::json;

// The limit counts characters rather than bytes, so accented Portuguese text is not cut short by
// its UTF-8 length. `label` opens the error sentence, so it carries its article and capital
// letter.
std::string boundedText(const json& body, const char* key, const char* label, std::size_t most) {
    std::string text = optionalText(body, key);
    if (characterCount(text) > most)
        throw ApiError(422, std::string(label) + " deve ter no máximo " + std::to_string(most) + " caracteres.");
    return text;
}

// A rate typed in percent, from 0 to 100; nullopt when absent (then 0).
std::optional<double> percent(const json& body, const char* key, const char* negative, const char* tooHigh) {
    const auto value = optionalNumber(body, key);
    // Both bounds are tested on the number as typed, before the caller rounds it to its stored
    // scale; 0 and 100 themselves pass.
    if (value && *value < 0) throw ApiError(422, negative);
    if (value && *value > 100) throw ApiError(422, tooHigh);
    return value;
}

// Every column of the account as the screens read it. The rates go through
// the JSON shape's thousandths (interest, 33 -> 0.033) and hundredths
// (fine, 250 -> 2.5), which are exactly their stored scales.
constexpr char kAccountSelect[] =
    "SELECT c.id, c.unidade_id, c.tipo, c.status, c.descricao, c.categoria, c.valor, c.emissao, c.competencia, "
    "c.vencimento, c.numero_documento, c.forma_pagamento, c.tipo_cobranca, c.taxa_juros_dia, c.multa_percentual, "
    "c.cliente_id, c.fornecedor_id, c.observacao, "
    "COALESCE(CASE WHEN c.tipo = 'RECEITA' THEN cl.nome ELSE fo.nome END, '') AS contraparte, "
    "COALESCE(cl.nome, '') AS cliente_nome, COALESCE(fo.nome, '') AS fornecedor_nome, c.parcela, c.grupo_parcelas, "
    "c.valor - c.valor_baixado AS saldo, "
    // valor_baixado is 0 exactly when no settlement stands (each settles some principal).
    "CASE WHEN c.valor_baixado = 0 THEN 0 ELSE (SELECT SUM(b.valor_pago) FROM baixas_vigentes b "
    " WHERE b.conta_id = c.id) END AS valor_pago, "
    "c.data_pagamento, c.origem, c.criado_em, un.nome AS unidade ";

// The members of an account record: the names kAccountSelect answers.
constexpr const char* kAccountColumns[] = {
    "id",           "unidade_id",     "tipo",           "status",          "descricao",       "categoria",
    "valor",        "emissao",        "competencia",    "vencimento",      "numero_documento", "forma_pagamento",
    "tipo_cobranca", "taxa_juros_dia", "multa_percentual", "cliente_id",    "fornecedor_id",   "observacao",
    "contraparte",  "cliente_nome",   "fornecedor_nome", "parcela",        "grupo_parcelas",  "saldo",
    "valor_pago",   "data_pagamento", "origem",         "criado_em",       "unidade"};

// Built once and shared by all calls. A column not named here is written by its stored type, so a
// new column in cents has to be added to the money list or it would go out as a bare count of
// cents.
const JsonShape& accountShape() {
    static const JsonShape shape =
        JsonShape().flags({}).money({"valor", "saldo", "valor_pago", "multa_percentual"}).quantities({"taxa_juros_dia"});
    return shape;
}

}  // namespace

std::optional<std::string> accountKind(std::string_view text) {
    std::string kind(text);
    // The lambda takes unsigned char because std::toupper is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    std::transform(kind.begin(), kind.end(), kind.begin(), [](unsigned char c) { return std::toupper(c); });
    if (kind == "RECEBER") kind = "RECEITA";
    if (kind == "PAGAR") kind = "DESPESA";
    if (kind != "RECEITA" && kind != "DESPESA") return std::nullopt;
    return kind;
}

std::string optionalDay(const json& body, const char* key, const char* label) {
    std::string text = optionalText(body, key);
    // parseDay also limits the year to 1900 through 2199, so 2200-01-01 is refused although it is
    // a real date.
    if (!text.empty() && !parseDay(text))
        throw ApiError(422, std::string("A data de ") + label + " deve ser uma data válida no formato AAAA-MM-DD.");
    return text;
}

// Throws at the first field that fails, so the order of the reads decides which message a form
// with several mistakes gets.
AccountFields readAccountFields(const json& body) {
    AccountFields f;
    f.descricao = requiredText(body, "descricao", "a descrição");
    if (characterCount(f.descricao) > 200) throw ApiError(422, "A descrição deve ter no máximo 200 caracteres.");
    f.categoria = boundedText(body, "categoria", "A categoria", 100);
    f.valor = requiredMoney(body, "valor", "o valor");
    // Tested on whole cents, the unit that is stored, so the smallest amount accepted is 1 cent.
    if (f.valor <= 0) throw ApiError(422, "O valor deve ser maior que zero.");
    f.emissao = optionalDay(body, "emissao", "emissão");
    f.competencia = optionalDay(body, "competencia", "competência");
    f.vencimento = optionalDay(body, "vencimento", "vencimento");
    f.numeroDocumento = boundedText(body, "numero_documento", "O número do documento", 60);
    f.formaPagamento = boundedText(body, "forma_pagamento", "A forma de pagamento", 60);
    f.tipoCobranca = boundedText(body, "tipo_cobranca", "O tipo de cobrança", 60);
    // Interest per day to the thousandth of a percent, the fine to the hundredth.
    if (const auto interest = percent(body, "taxa_juros_dia", "Os juros ao dia não podem ser negativos.",
                                      "Os juros ao dia devem ser de no máximo 100%."))
        f.taxaJurosDia = thousandthsFrom(*interest);
    // An absent rate skips the assignment and leaves the field at its initial 0, meaning no
    // charge.
    if (const auto fine = percent(body, "multa_percentual", "A multa não pode ser negativa.",
                                  "A multa deve ser de no máximo 100%."))
        f.multaPercentual = centsFromReais(*fine);
    // The ids are only read here; whether they name a suitable contact is decided in
    // checkCounterparty.
    f.clienteId = optionalInt(body, "cliente_id");
    f.fornecedorId = optionalInt(body, "fornecedor_id");
    f.observacao = boundedText(body, "observacao", "A observação", 1000);
    return f;
}

void checkCounterparty(Sql& sql, const std::string& kind, AccountFields& fields, std::optional<std::int64_t> held) {
    const bool receivable = kind == "RECEITA";
    // A reference, so checkLink gets the very member that will be stored. The opposite id is
    // cleared without an error, even when the form sent one.
    auto& kept = receivable ? fields.clienteId : fields.fornecedorId;
    (receivable ? fields.fornecedorId : fields.clienteId).reset();
    checkLink(sql, receivable ? kLinkClient : kLinkSupplier, kept, held);
}

std::int64_t insertAccount(Sql& sql, const NewAccount& a) {
    const auto& f = a.fields;
    // Values bind by position, so the argument list must follow the column list exactly, skipping
    // status, which is the literal 'ABERTO'. valor_baixado is not listed and takes the table's
    // default.
    return sql.insert(
        "INSERT INTO contas_financeiras (unidade_id, tipo, status, descricao, categoria, valor, emissao, competencia, "
        "vencimento, numero_documento, forma_pagamento, tipo_cobranca, taxa_juros_dia, multa_percentual, cliente_id, "
        "fornecedor_id, observacao, parcela, grupo_parcelas, recorrencia_id, recorrencia_mes, usuario_id, origem, "
        "origem_id, criado_em) VALUES (?, ?, 'ABERTO', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        a.unit, a.kind, f.descricao, f.categoria, f.valor, f.emissao, f.competencia, f.vencimento, f.numeroDocumento,
        f.formaPagamento, f.tipoCobranca, f.taxaJurosDia, f.multaPercentual, f.clienteId, f.fornecedorId, f.observacao,
        a.parcela, a.grupoParcelas, a.recorrenciaId, a.recorrenciaMes, a.usuarioId, a.origem, a.origemId, storedNow());
}

// `where` is appended straight after "WHERE 1 = 1", so it is either empty, which selects all
// accounts, or starts with " AND ". Both it and `order` become SQL text: variable data belongs in
// `values`, with the parameters of `order`, such as a LIMIT, after those of `where`. The contacts
// are left-joined so an account without a counterparty still appears, while the unit must exist.
std::string accountRecordsText(Sql& sql, const std::string& where, const std::vector<SqlValue>& values,
                               const std::string& order) {
    // Written straight from the rows: a thousand records as a JSON tree
    // took several times as long as reading them.
    const JsonShape& shape = accountShape();
    std::string out;
    out.reserve(1 << 16);
    out += '[';
    bool firstRow = true;
    sql.visitRows(std::string(kAccountSelect) +
                      "FROM contas_financeiras c JOIN unidades un ON un.id = c.unidade_id "
                      "LEFT JOIN contatos cl ON cl.id = c.cliente_id LEFT JOIN contatos fo ON fo.id = c.fornecedor_id "
                      "WHERE 1 = 1" + where + order,
                  values, [&](const Row& row) {
                      // The comma goes before each record except the first, so no trailing one has
                      // to be removed and an empty result gives "[]".
                      out += firstRow ? "{" : ",{";
                      firstRow = false;
                      bool firstMember = true;
                      for (const std::string_view name : kAccountColumns) {
                          out += firstMember ? "\"" : ",\"";
                          firstMember = false;
                          out.append(name);
                          out += "\":";
                          // Null is tested first, so a missing value stays null whatever its
                          // column's scale. The money and quantity tests come before the plain
                          // integer one because those columns are integers too and would otherwise
                          // be written unscaled.
                          const SqlValue& v = row.value(name);
                          if (std::holds_alternative<std::nullptr_t>(v)) out += "null";
                          else if (shape.isMoney(name)) mervana::json::appendNumber(out, reaisFromCents(row.integer(name)));
                          else if (shape.isQuantity(name))
                              mervana::json::appendNumber(out, quantityFromThousandths(row.integer(name)));
                          else if (const auto* text = std::get_if<std::string>(&v)) mervana::json::appendString(out, *text);
                          else if (const auto* integer = std::get_if<std::int64_t>(&v)) out += std::to_string(*integer);
                          else mervana::json::appendNumber(out, std::get<double>(v));
                      }
                      out += '}';
                  });
    out += ']';
    return out;
}

json accountRecords(Sql& sql, const std::string& where, const std::vector<SqlValue>& values, const std::string& order) {
    // Going through the text keeps one set of formatting rules for both forms, at the cost of a
    // parse; long lists should use the text directly.
    return json::parse(accountRecordsText(sql, where, values, order));
}

std::optional<json> accountRecord(Sql& sql, std::int64_t id) {
    auto found = accountRecords(sql, " AND c.id = ?", {id});
    if (found.empty()) return std::nullopt;
    // Moves the record out of the temporary array instead of copying the whole tree.
    return std::move(found[0]);
}

json AccountSummary::json() const {
    return {{"aberto", reaisFromCents(aberto)},
            {"vencido", reaisFromCents(vencido)},
            {"a_vencer", reaisFromCents(aVencer)},
            {"pago", reaisFromCents(pago)}};
}

// Dates in YYYY-MM-DD order the same as text as they do as days, so a string comparison is enough,
// and substr drops a time of day if there is one. The empty test is needed because '' sorts before
// every date and would count as overdue. `a` is pasted into the SQL, so it must be a fixed alias.
std::string overdueCondition(const std::string& a) {
    return "(" + a + ".status IN ('ABERTO', 'PARCIAL') AND " + a + ".vencimento <> '' AND substr(" + a +
           ".vencimento, 1, 10) < ?)";
}

AccountSummary summariseAccounts(Sql& sql, const std::string& where, const std::vector<SqlValue>& values,
                                 const std::string& today) {
    // Today goes in front of the caller's values because its placeholder stands in the select
    // list, ahead of those in `where`.
    std::vector<SqlValue> open{today};
    open.insert(open.end(), values.begin(), values.end());
    const auto owed = sql.rows(
        "SELECT COALESCE(SUM(c.valor - c.valor_baixado), 0) AS aberto, "
        "COALESCE(SUM(CASE WHEN " + overdueCondition("c") + " THEN c.valor - c.valor_baixado ELSE 0 END), 0) AS vencido "
        "FROM contas_financeiras c WHERE c.status IN ('ABERTO', 'PARCIAL')" + where,
        open);
    // Settlements are summed in a separate query, since joining them above would repeat an
    // account's principal once per settlement. This one has no date placeholder, so it binds
    // `values` alone.
    const auto paid = sql.rows(
        "SELECT COALESCE(SUM(b.valor_pago), 0) AS pago FROM contas_financeiras c "
        "JOIN baixas_vigentes b ON b.conta_id = c.id WHERE c.status <> 'CANCELADO' AND c.valor_baixado > 0" + where,
        values);
    // An aggregate without GROUP BY answers exactly one row even when nothing matches, and
    // COALESCE turns its null sum into 0, so at(0) finds a row.
    AccountSummary s;
    s.aberto = owed.at(0).integer("aberto");
    s.vencido = owed.at(0).integer("vencido");
    // Accounts due today and those without a due date land here. With 100000 cents open and 30000
    // overdue, 70000 remain.
    s.aVencer = s.aberto - s.vencido;
    s.pago = paid.at(0).integer("pago");
    return s;
}

InterestDue interestDue(Cents saldo, std::int64_t taxaJurosDia, std::int64_t multaPercentual,
                        std::string_view vencimento, Day today) {
    const auto due = parseDay(vencimento.substr(0, 10));
    // An empty or unreadable due date, or nothing left to pay, gives zero days and zero charge.
    if (!due || saldo <= 0) return {};
    const std::int64_t days = (today - *due).count();
    if (days <= 0) return {};
    // fine: saldo x multa / 100 %, multa in hundredths; interest: saldo x
    // taxa / 100 % x days, taxa in thousandths. Wide integers keep a
    // billion reais over decades exact.
    const __int128 fine = (static_cast<__int128>(saldo) * multaPercentual + 5'000) / 10'000;
    // Simple interest, never compounded. For a saldo of 100000 cents, a fine of 250 and a rate of
    // 33 over 10 days, the fine is 2500 and the interest 33050000 / 100000 = 330, so juros is
    // 2830. Adding half the divisor rounds correctly only for non-negative rates.
    const __int128 interest = (static_cast<__int128>(saldo) * taxaJurosDia * days + 50'000) / 100'000;
    return {days, static_cast<Cents>(fine + interest)};
}

}  // namespace mervana::service
