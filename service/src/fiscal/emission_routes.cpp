#include "service/src/fiscal/emission_routes.hpp"

#include "service/src/core/fields.hpp"
#include "service/src/core/router.hpp"
#include "service/src/fiscal/emission.hpp"
#include "service/src/fiscal/invoice_cancellation.hpp"

namespace mervana::service {
namespace {

using nlohmann::json;

constexpr std::size_t kMostPasswordCharacters = 128;
// A justification is bounded again, in layout characters, where it is used;
// this only keeps a body from carrying pages of text.
constexpr std::size_t kMostTypedJustification = 1000;

// The certificate's password, exactly as typed, for this one request: never
// stored, never logged.
std::string passwordOf(RequestContext& ctx) {
    const std::string password = requiredText(ctx.body(), "senha", "a senha do certificado", false);
    if (characterCount(password) > kMostPasswordCharacters)
        throw ApiError(422, "A senha do certificado deve ter no máximo 128 caracteres.");
    return password;
}

json emit(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    return emitOrderInvoice(ctx, id, passwordOf(ctx));
}

json communication(RequestContext& ctx) { return testCommunication(ctx, passwordOf(ctx)); }

json cancel(RequestContext& ctx) {
    const auto id = ctx.idParam("id");
    const std::string password = passwordOf(ctx);
    const std::string justification = requiredText(ctx.body(), "justificativa", "a justificativa do cancelamento");
    if (characterCount(justification) > kMostTypedJustification)
        throw ApiError(422, "A justificativa do cancelamento deve ter de 15 a 255 caracteres.");
    return cancelInvoice(ctx, id, password, justification);
}

}  // namespace

void addEmissionRoutes(Router& router) {
    // The company's fiscal identity: the administrator alone, as the rest of
    // the fiscal settings. Invoices are company-wide, not a unit's.
    router.add("POST", "/fiscal/pedidos/{id}/emitir", Access::administrator(), emit);
    router.add("POST", "/fiscal/testar-comunicacao", Access::administrator(), communication);
    router.add("POST", "/fiscal/notas/{id}/cancelar", Access::administrator(), cancel);
}

}  // namespace mervana::service
