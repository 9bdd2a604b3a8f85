/*
 * Answers administrators' read requests about outgoing invoices: whether an order could be
 * invoiced, which order suits a homologation test, and the stored invoices with their files. The
 * preflight and the candidate search share whatStops, which gathers the data's blockers and then
 * tries building a draft, so both judge an order by the same checks. The file routes load their
 * row through invoiceRow and hand the content to the request context instead of returning JSON.
 */
#include "service/src/fiscal/outgoing_invoice_routes.hpp"

#include "service/src/core/config.hpp"
#include "service/src/core/money.hpp"
#include "service/src/db/sql.hpp"
#include "service/src/fiscal/fiscal_config.hpp"
#include "service/src/fiscal/nfe_building.hpp"

#include "service/src/fiscal/danfe.hpp"

namespace mervana::service {
namespace {

using nlohmann::json;

constexpr std::int64_t kMostListed = 500;
// Orders tried, newest first, when looking for one to test homologation
// with: enough to pass over a few with incomplete data, few enough to answer
// at once.
constexpr int kCandidatesTried = 20;

// Gives an unknown order a 404 before the configuration is loaded or an invoice is tried.
void requireOrder(Sql& sql, std::int64_t id) {
    if (!sql.exists("SELECT 1 FROM pedidos_venda WHERE id = ?", id)) throw ApiError(404, "Pedido não encontrado.");
}

// Each line of a refusal's detail after its first (the heading).
std::vector<std::string> reasonsOf(const ApiError& refusal) {
    // "Heading\nA\nB" gives A and B; a text without a line break is returned whole. Either way
    // there is at least one entry, which whatStops relies on, since an empty list means the order
    // can go ahead.
    std::vector<std::string> lines;
    const std::string text = refusal.what();
    std::size_t start = text.find('\n');
    if (start == std::string::npos) return {text};
    while (start != std::string::npos) {
        const std::size_t end = text.find('\n', start + 1);
        lines.push_back(text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
        start = end;
    }
    return lines;
}

// What stops the order, the data's blockers first and then, when there are
// none, whatever the built invoice's schema check says. Nothing is consumed.
std::vector<std::string> whatStops(Sql& sql, std::int64_t orderId, const FiscalConfig& config, const ServiceConfig& service) {
    // The draft is tried only once the blockers are gone, so a user may fix the listed data and
    // then meet a second set of reasons from the build.
    std::vector<std::string> reasons = invoiceBlockers(sql, orderId, config);
    if (!reasons.empty()) return reasons;
    try {
        // The built invoice is discarded; only whether it throws matters. Just ApiError counts as
        // a reason, and other exceptions pass through to the caller as failures.
        buildInvoice(sql, draftInvoice(sql, orderId, config, service), config);
    } catch (const ApiError& refusal) {
        reasons = reasonsOf(refusal);
    }
    return reasons;
}

json preflight(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    Sql sql(ctx.db);
    requireOrder(sql, id);
    const FiscalConfig config = loadFiscalConfig(sql);
    const auto reasons = whatStops(sql, id, config, ctx.config);
    // An order that cannot be invoiced is still a normal answer, with ok false and the reasons in
    // erros.
    return {{"ok", reasons.empty()}, {"erros", reasons}, {"proximo_numero", config.nextNumber}, {"serie", config.series}};
}

std::string joinedReasons(const std::vector<std::string>& reasons) {
    std::string out;
    for (const auto& r : reasons) out += (out.empty() ? "" : " ") + r;
    return out;
}

json homologationCandidate(RequestContext& ctx) {
    Sql sql(ctx.db);
    FiscalConfig config = loadFiscalConfig(sql);
    // The test goes to the test environment, whatever is chosen for real.
    config.environment = "HOMOLOGACAO";
    // Orders with a pending or authorised invoice are passed over; one whose invoices have other
    // statuses can still be chosen. The id breaks ties between equal finalisation times, so the
    // newest order is well defined.
    const auto orders = sql.all("SELECT id, total FROM pedidos_venda o WHERE status = 'FINALIZADO' AND NOT EXISTS "
                                "(SELECT 1 FROM notas_saida n WHERE n.pedido_id = o.id AND n.status IN ('PENDENTE', "
                                "'AUTORIZADA')) ORDER BY finalizado_em DESC, id DESC LIMIT ?",
                                kCandidatesTried);
    // The answer starts as "not ready" and is filled in only when an order passes, so the early
    // return below needs to add just its reason.
    json answer = {{"pronto", false},           {"pedido_id", nullptr}, {"numero", config.nextNumber},
                   {"serie", config.series},    {"valor", nullptr},     {"motivo", ""}};
    if (orders.empty()) {
        answer["motivo"] = "Não há pedido finalizado sem NF-e para o teste.";
        return answer;
    }
    std::vector<std::string> newestReasons;
    for (const auto& order : orders) {
        const auto reasons = whatStops(sql, order.integer("id"), config, ctx.config);
        if (reasons.empty()) {
            answer["pronto"] = true;
            answer["pedido_id"] = order.integer("id");
            answer["valor"] = reaisFromCents(order.integer("total"));
            return answer;
        }
        // Kept from the first order tried, the newest, because the message below names
        // orders.front(); reasons of older orders would not match that number.
        if (newestReasons.empty()) newestReasons = reasons;
    }
    answer["motivo"] = "O pedido mais recente (#" + std::to_string(orders.front().integer("id")) +
                       ") ainda não pode ser emitido: " + joinedReasons(newestReasons);
    return answer;
}

// The xml column is left out of the list and is served one invoice at a time by invoiceXml.
json listInvoices(RequestContext& ctx) {
    Sql sql(ctx.db);
    return sql.records(JsonShape().flags({}).money({"valor"}),
                       "SELECT id, numero, serie, modelo, criado_em, pedido_id, venda_id, status, ambiente, chave_acesso, "
                       "protocolo, cstat, mensagem, valor FROM notas_saida ORDER BY criado_em DESC, id DESC LIMIT ?",
                       ctx.limitFromQuery(kMostListed));
}

// Shared by both file routes, so an unknown invoice gives the same 404 in each.
Row invoiceRow(Sql& sql, std::int64_t id) {
    auto row = sql.one("SELECT id, status, xml FROM notas_saida WHERE id = ?", id);
    if (!row) throw ApiError(404, "Nota fiscal não encontrada.");
    return std::move(*row);
}

json invoiceXml(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    Sql sql(ctx.db);
    const Row row = invoiceRow(sql, id);
    // The file is the answer, so the JSON returned is null. The stored XML is handed over whatever
    // the invoice's status, unlike the DANFE.
    ctx.answerFile({row.text("xml"), "application/xml", "NFe-" + std::to_string(id) + ".xml"});
    return nullptr;
}

json invoiceDanfe(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    Sql sql(ctx.db);
    const Row row = invoiceRow(sql, id);
    // The status is checked before the PDF is drawn, and the refusal tells the user the current
    // one.
    if (row.text("status") != "AUTORIZADA")
        throw ApiError(409, "O DANFE só é gerado para nota autorizada (esta está " + row.text("status") + ").");
    FileAnswer pdf{danfePdf(row.text("xml")), "application/pdf", "DANFE-" + std::to_string(id) + ".pdf"};
    // Has to be set before the answer is moved into the context on the next line.
    pdf.shownInPage = true;
    ctx.answerFile(std::move(pdf));
    return nullptr;
}

}  // namespace

// The handlers do no access check of their own; the restriction to administrators is made here,
// route by route.
void addOutgoingInvoiceRoutes(Router& router) {
    router.add("GET", "/fiscal/pedidos/{id}/preflight", Access::administrator(), preflight);
    router.add("GET", "/fiscal/homologacao/candidato", Access::administrator(), homologationCandidate);
    router.add("GET", "/fiscal/notas", Access::administrator(), listInvoices);
    router.add("GET", "/fiscal/notas/{id}/xml", Access::administrator(), invoiceXml);
    router.add("GET", "/fiscal/notas/{id}/danfe.pdf", Access::administrator(), invoiceDanfe);
}

}  // namespace mervana::service
