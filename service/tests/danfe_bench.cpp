// Times the DANFE of an invoice of 100 items (the NF-e fixture with its
// items replaced), from the nfeProc's text to the PDF's bytes.
// Usage: danfe_bench [runs] [--pdf FILE] [--nfce]
//   --pdf FILE  also writes one DANFE to FILE (to look at it)
//   --nfce      the NFC-e fixture instead

#include "service/src/fiscal/danfe.hpp"
#include "service/tests/support/danfe_invoices.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace mervana::service;

int main(int argc, char** argv) {
    int runs = 50;
    std::string pdfPath;
    bool nfce = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pdf" && i + 1 < argc) pdfPath = argv[++i];
        else if (a == "--nfce") nfce = true;
        else runs = std::max(1, std::atoi(a.c_str()));
    }
    const std::string xml = nfce ? testing::danfeFixture("danfe-nfce.xml") : testing::nfeWithItems(100);
    if (!pdfPath.empty()) std::ofstream(pdfPath, std::ios::binary) << danfePdf(xml);
    danfePdf(xml);  // fonts and caches warmed once, as in a running service
    std::vector<double> ms;
    std::size_t bytes = 0;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        bytes = danfePdf(xml).size();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    std::printf("DANFE %s: %d runs, %zu bytes, p50 %.1f ms, p95 %.1f ms, max %.1f ms\n",
                nfce ? "NFC-e (2 items)" : "NF-e (100 items)", runs, bytes, at(0.5), at(0.95), ms.back());
    return 0;
}
