#pragma once
// The company's A1 certificate: POST and DELETE /fiscal/certificado-a1.

#include "service/src/core/router.hpp"

namespace mervana::service {

void addCertificateRoutes(Router& router);

}  // namespace mervana::service
