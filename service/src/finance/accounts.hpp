#pragma once
// The account record: reading and checking the form's fields, writing a new
// account, the JSON every list and detail answers, the summary of a set of
// accounts and the interest due on one.
//
// Money is in cents; the interest per day is held in thousandths of a
// percent (0.033 % is 33) and the late fine in hundredths of a percent
// (2.5 % is 250). An account's open principal (saldo) is valor minus
// valor_baixado, the sum of its settlements' principal.

#include "service/src/core/money.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/finance/calendar_days.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervana::service {

namespace account_status {
inline constexpr char kOpen[] = "ABERTO";
inline constexpr char kPartial[] = "PARCIAL";
inline constexpr char kPaid[] = "PAGO";
inline constexpr char kCancelled[] = "CANCELADO";
}  // namespace account_status

// RECEITA or DESPESA from what a client sends: upper-cased, with the older
// RECEBER and PAGAR read as RECEITA and DESPESA; nullopt for anything else.
std::optional<std::string> accountKind(std::string_view text);

// The fields of the account form, checked one by one (422 naming the field).
struct AccountFields {
    std::string descricao;
    std::string categoria;
    Cents valor = 0;
    std::string emissao, competencia, vencimento;  // YYYY-MM-DD or empty
    std::string numeroDocumento, formaPagamento, tipoCobranca;
    std::int64_t taxaJurosDia = 0;     // thousandths of a percent
    std::int64_t multaPercentual = 0;  // hundredths of a percent
    std::optional<std::int64_t> clienteId, fornecedorId;
    std::string observacao;
};
AccountFields readAccountFields(const nlohmann::json& body);
// A day member of a body: empty, or YYYY-MM-DD (422 otherwise).
std::string optionalDay(const nlohmann::json& body, const char* key, const char* label);
// The counterparty of the kind must exist as a contact of that list (422
// otherwise), active unless the account already `held` it; the other one is
// dropped, so a receivable never names a supplier.
void checkCounterparty(Sql& sql, const std::string& kind, AccountFields& fields,
                       std::optional<std::int64_t> held = std::nullopt);

struct NewAccount {
    std::int64_t unit = 0;
    std::string kind;
    AccountFields fields;
    std::string parcela;
    std::optional<std::int64_t> grupoParcelas;
    std::optional<std::int64_t> recorrenciaId;
    std::optional<std::string> recorrenciaMes;
    std::optional<std::int64_t> usuarioId;
    // MANUAL, or what made it (COMPRA, VENDA...) and that record's id.
    std::string origem = "MANUAL";
    std::optional<std::int64_t> origemId;
};
// In the caller's transaction; answers the new id.
std::int64_t insertAccount(Sql& sql, const NewAccount& account);

// Accounts as JSON records (every column in reais and percent, plus the
// counterparty's name, saldo, valor_pago and the unit's name). `where`
// filters the alias c; `order` follows it ("ORDER BY ... LIMIT ?").
nlohmann::json accountRecords(Sql& sql, const std::string& where, const std::vector<SqlValue>& values,
                              const std::string& order = " ORDER BY c.id");
// The same records as JSON text, for long lists.
std::string accountRecordsText(Sql& sql, const std::string& where, const std::vector<SqlValue>& values,
                               const std::string& order = " ORDER BY c.id");
std::optional<nlohmann::json> accountRecord(Sql& sql, std::int64_t id);

// The one definition of an overdue account, as SQL over the accounts aliased
// `a`, with one parameter, today's date (YYYY-MM-DD, UTC): still owed (ABERTO
// or PARCIAL) and due before today. Due today is not yet overdue, and an
// account without a due date never is. The summaries, a contact's statement
// and the count of overdue accounts all use it.
std::string overdueCondition(const std::string& a);

// Over a set of accounts, cancelled ones left out: aberto is the open
// principal of ABERTO and PARCIAL accounts, vencido the part of it due
// before today, a_vencer the rest, pago the sum of the standing (not reversed)
// settlements' valor_pago.
struct AccountSummary {
    Cents aberto = 0, vencido = 0, aVencer = 0, pago = 0;
    nlohmann::json json() const;
};
// `where` filters the alias c, as above.
AccountSummary summariseAccounts(Sql& sql, const std::string& where, const std::vector<SqlValue>& values,
                                 const std::string& today);

// What an account past due owes on top of its principal: days from the due
// date to today (0 when not past due), and the fine plus the interest per
// day on the open principal, each rounded half up to the cent.
struct InterestDue {
    std::int64_t diasAtraso = 0;
    Cents juros = 0;
};
InterestDue interestDue(Cents saldo, std::int64_t taxaJurosDia, std::int64_t multaPercentual,
                        std::string_view vencimento, Day today);

}  // namespace mervana::service
