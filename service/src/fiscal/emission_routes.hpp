#pragma once
// Routes that talk to the state authoriser: emitting an order's invoice,
// testing the communication and cancelling an authorised invoice.

namespace mervana::service {

class Router;

void addEmissionRoutes(Router& router);

}  // namespace mervana::service
