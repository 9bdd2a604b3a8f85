#pragma once
// The ways a sale is paid, defined once: what validation accepts, how a cash
// summary and the shift history add sales up, and what goes in the drawer
// all come from this list.

#include <span>
#include <string>
#include <string_view>

namespace mervana::service {

struct PaymentForm {
    std::string_view code;   // as stored and sent: "DINHEIRO"
    bool paidAtOnce;         // false: the client pays later, on account
    bool cashInDrawer;       // the money goes into the till's drawer (and change comes out of it)
};

// In the order summaries list them.
std::span<const PaymentForm> paymentForms();

// The form with this code, or nullptr.
const PaymentForm* paymentForm(std::string_view code);

// "DINHEIRO, PIX, CARTAO ou PRAZO", for a refusal.
std::string paymentFormChoices();

}  // namespace mervana::service
