// Not a test: the measurement bench/nfe_build_sign.sh runs (disabled, so
// CTest never does). It builds, validates and signs the invoice of an order
// of 100 items many times and prints the median and the 95th percentile.

#include "service/src/db/sql.hpp"
#include "service/src/fiscal/a1_certificate.hpp"
#include "service/src/fiscal/fiscal_config.hpp"
#include "service/src/fiscal/nfe_building.hpp"
#include "service/src/fiscal/xml_signature.hpp"
#include "service/tests/support/invoice_fixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace mervana::service::testing {
namespace {

class InvoiceBench : public InvoiceTest {};

TEST_F(InvoiceBench, DISABLED_BuildValidateAndSignAHundredItems) {
    prepareEmitter(3);
    // Rice comes on lines of two; the demo shop's shelves hold less than that.
    exec("UPDATE estoque SET quantidade = 1000000 WHERE produto_id IN (1, 3) AND deposito_id = 1");
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < 50; ++i) {
        items.push_back(line(kCoffee, 1, (1890 + i) / 100.0));
        items.push_back(line(kRice, 2, 27.90, 0.10));
    }
    const auto made = create(orderBody(items, {{"cliente_id", client("Ana Souza")}, {"desconto", 3.33}}));
    ASSERT_EQ(made.status, 201) << made.text;
    const std::int64_t id = made.body["id"];
    openShift();
    const auto done = finalise(id, {{"valor_recebido", 5000}});
    ASSERT_EQ(done.status, 201) << done.text;

    auto connection = db_->connect();
    Sql sql(*connection);
    const FiscalConfig config = loadFiscalConfig(sql);
    A1Certificate certificate;
    certificate.certificatePem = emitterCertificate().certificatePem;
    certificate.privateKeyPem = emitterCertificate().privateKeyPem;

    const int runs = std::getenv("NFE_BENCH_RUNS") ? std::atoi(std::getenv("NFE_BENCH_RUNS")) : 200;
    std::vector<double> ms;
    std::size_t bytes = 0;
    for (int i = 0; i < runs + 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const BuiltInvoice built = buildInvoice(sql, draftInvoice(sql, id, config, config_), config);
        const std::string signedXml = signEnveloped(built.xml, "infNFe", certificate);
        const auto took = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        bytes = signedXml.size();
        if (i >= 5) ms.push_back(took);  // the first runs compile the schemas
    }
    std::sort(ms.begin(), ms.end());
    std::printf("nfe_build_sign items=100 runs=%d bytes=%zu p50_ms=%.2f p95_ms=%.2f max_ms=%.2f\n", runs, bytes,
                ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back());
}

}  // namespace
}  // namespace mervana::service::testing
