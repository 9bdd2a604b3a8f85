#include "service/src/sales/order_finalisation.hpp"

namespace mervana::service {

nlohmann::json finaliseOrder(RequestContext&) { throw ApiError(501, "Em construção."); }
nlohmann::json reopenOrder(RequestContext&) { throw ApiError(501, "Em construção."); }

}  // namespace mervana::service
