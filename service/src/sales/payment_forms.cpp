/*
 * Answers questions about payment forms from one constant table, so a row added there is both
 * accepted by the lookup and named in refusals.
 */
#include "service/src/sales/payment_forms.hpp"

#include <array>

namespace mervana::service {
namespace {

constexpr std::array<PaymentForm, 4> kForms{{
    {"DINHEIRO", true, true},
    {"PIX", true, false},
    {"CARTAO", true, false},
    {"PRAZO", false, false},
}};

}  // namespace

std::span<const PaymentForm> paymentForms() { return kForms; }

// The match is exact, so "pix" finds nothing. The pointer stays valid for the whole run.
const PaymentForm* paymentForm(std::string_view code) {
    for (const auto& form : kForms)
        if (form.code == code) return &form;
    return nullptr;
}

std::string paymentFormChoices() {
    std::string text;
    for (std::size_t i = 0; i < kForms.size(); ++i) {
        if (i > 0) text += i + 1 == kForms.size() ? " ou " : ", ";
        text += kForms[i].code;
    }
    return text;
}

}  // namespace mervana::service
