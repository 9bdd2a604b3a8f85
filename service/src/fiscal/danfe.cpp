/*
 * Parses the nfeProc first, which throws unless it holds an authorised model 55 or 65, then picks
 * the layout by model.
 */
#include "service/src/fiscal/danfe.hpp"

#include "service/src/fiscal/danfe_data.hpp"
#include "service/src/fiscal/danfe_layouts.hpp"

namespace mervana::service {

std::string danfePdf(const std::string& nfeProcXml) {
    const DanfeData invoice = readDanfeData(nfeProcXml);
    return invoice.model == 65 ? nfceDanfePdf(invoice) : nfeDanfePdf(invoice);
}

}  // namespace mervana::service
