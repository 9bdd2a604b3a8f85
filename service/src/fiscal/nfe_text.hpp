#pragma once
// Texts and figures as the invoice's layout writes them: texts only in the
// Latin-1 range, without control characters, with no blank at either end
// and within their length; money with two decimals, quantities and unit
// values with four; everything XML-escaped.

#include <cstdint>
#include <string>
#include <string_view>

namespace mervana::service {

// A typed text made fit for the layout: typographic dashes and quotes
// become their plain forms, other characters beyond Latin-1 are dropped,
// runs of blanks and line breaks become one blank, the ends are trimmed and
// the text is cut to `most` characters. Empty when nothing is left.
std::string nfeText(std::string_view typed, std::size_t most);

// &, <, >, " and ' as entities.
std::string xmlEscaped(std::string_view text);

// 1890 cents as "18.90"; 1250 ten-thousandths as "0.1250"; 2500
// thousandths as "2.5000".
std::string decimalCents(std::int64_t cents);
std::string decimalTenThousandths(std::int64_t value);
std::string decimalThousandths(std::int64_t value);

// The digits of a text, in order.
std::string digitsOf(std::string_view text);

}  // namespace mervana::service
