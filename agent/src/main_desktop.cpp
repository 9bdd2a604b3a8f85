/*
 * Runs the agent as the desktop variant, with a 2-second upstream timeout and its own embedded web
 * client.
 */
#include "agent/src/run_agent.hpp"

const mervana::EmbeddedFiles& mervanaFrontend_desktop();

int main() {
    using namespace std::chrono_literals;
    // Static because runAgent's detached launch thread keeps a reference to it.
    static const mervana::agent::Variant variant{mervana::agent::Variant::Kind::Desktop, 2s,
                                                 mervanaFrontend_desktop()};
    return mervana::agent::runAgent(variant);
}
