#pragma once
// The authorised invoices the DANFE is drawn from in tests and in the
// benchmark: the hand-written files under tests/fixtures/ and variations of
// them made by replacing parts of their text.

#include <string>

namespace mervana::testing::built {
extern const char* const kDanfeFixtures;
}

namespace mervana::service::testing {

// danfe-nfe.xml (model 55, homologation, two items) or danfe-nfce.xml
// (model 65, production, two items, QR code).
std::string danfeFixture(const std::string& name);

// The text with every occurrence of `from` replaced by `to`; fails the
// calling test (through an exception) when `from` is not there.
std::string replaced(std::string text, const std::string& from, const std::string& to);

// The NF-e fixture with its items replaced by `count` items coded P001,
// P002... and described "Produto de teste 001"...
std::string nfeWithItems(int count);

}  // namespace mervana::service::testing
