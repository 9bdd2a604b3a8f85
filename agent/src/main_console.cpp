/*
 * Runs the agent as the console variant, with a 7-second upstream timeout and its own embedded web
 * client.
 */
#include "agent/src/run_agent.hpp"

const mervana::EmbeddedFiles& mervanaFrontend_console();

int main() {
    using namespace std::chrono_literals;
    static const mervana::agent::Variant variant{mervana::agent::Variant::Kind::Console, 7s,
                                                 mervanaFrontend_console()};
    return mervana::agent::runAgent(variant);
}
