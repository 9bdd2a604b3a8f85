#include "service/src/sales/commissions.hpp"

namespace mervana::service {

nlohmann::json commissionReport(RequestContext&) { throw ApiError(501, "Em construção."); }

}  // namespace mervana::service
