#pragma once
// Delivers messages to users: through SMTP when a server is configured,
// otherwise as files in the outbox folder of the data directory (mode 0600),
// where the administrator of a standalone installation picks them up.

#include "service/src/core/config.hpp"

#include <string>

namespace mervana::service {

struct Message {
    std::string to;       // e-mail address; may be empty for the outbox
    std::string toName;
    std::string subject;
    std::string text;
};

// Sends a message, through SMTP when it is configured, else into the
// outbox, without waiting for a mail server: through SMTP the message
// leaves on a thread of its own, so an answer neither waits for it nor tells
// by its delay that a message was sent. The outbox is written at once.
void deliverSoon(const ServiceConfig& config, Message message);

}  // namespace mervana::service
