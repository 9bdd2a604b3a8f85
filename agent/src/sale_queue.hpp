#pragma once
// Sales taken while the business service cannot be reached: the rewritten
// body that is queued and later sent, the queue itself, and the stock that
// the sale takes out of the cached product list of its unit.

#include "agent/src/store.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace mervana::agent {

// The body as it is stored and sent: the same JSON object with
// client_operation_id (the queue id) and feita_em (queuedAt, when the sale
// was made as far as the agent knows) added when absent, members in
// ascending name order at every level, numbers in their shortest form.
// Nothing when the body is not a JSON object; tooDeep (when given) tells a
// body nested too deeply apart.
std::optional<std::string> queueSaleBody(std::string_view body, const std::string& id,
                                         const std::string& queuedAt, bool* tooDeep = nullptr);

struct AddedSale {
    enum class Outcome { Queued, NotAnObject, TooDeep, NotAllowed, NotSaved };
    Outcome outcome;
    std::string id;  // the queue identifier when queued
};

// Queues a sale posted to requestUri with the given Authorization value. Only
// a session that the service answered the product list of the sale's unit
// may queue a sale there, and the sale remembers that session and its user.
// A sale is only answered as queued once queue.json holds it on the disk.
AddedSale addSale(Store& store, const std::string& requestUri, std::string_view body,
                  const std::string& authorization);

// Lowers estoque_nuvem in the cached product list of the sale's unit by the
// quantities sold. Bodies that do not decode strictly change nothing.
void adjustCachedStock(Store& store, std::string_view saleBody);

}  // namespace mervana::agent
