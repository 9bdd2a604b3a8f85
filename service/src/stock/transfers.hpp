#pragma once
// A transfer of goods between two deposits, of two units or of one: read
// from the request, checked, and booked whole in the caller's transaction
// (no goods in transit). Each item leaves the origin deposit and enters the
// destination by two movements that name the transfer.

#include "service/src/core/money.hpp"
#include "service/src/db/sql.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mervana::service {

// The most items one transfer takes: a whole shelf moved at once, still one
// request of reasonable size.
inline constexpr std::size_t kMaxTransferItems = 500;
// The most characters of a transfer's note.
inline constexpr std::size_t kMaxTransferNote = 200;

struct TransferItem {
    std::int64_t product;
    Thousandths quantity;
};

struct TransferRequest {
    std::int64_t originUnit;
    std::int64_t destinationUnit;
    std::int64_t originDeposit;
    std::int64_t destinationDeposit;
    std::string note;
    std::vector<TransferItem> items;
};

// The body's fields with their refusals (422 naming the field or the item);
// nothing is read from the database yet.
TransferRequest readTransfer(const nlohmann::json& body);

struct BookedTransfer {
    std::int64_t id;
    std::string origin;       // "Loja Centro / Depósito principal"
    std::string destination;
};

// Checks the deposits, products and the origin's balances, then books the
// transfer and its movements; an ApiError leaves everything as it was once
// the caller's transaction is rolled back.
BookedTransfer bookTransfer(Sql& sql, const TransferRequest& request, std::optional<std::int64_t> user,
                            const std::string& at);

}  // namespace mervana::service
