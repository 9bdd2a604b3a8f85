/*
 * Serves three lookups from tab-separated tables embedded in the program. The first lookup makes
 * tables() parse them all through rowsOf into maps, and later calls only search those maps. A
 * table that is absent altogether throws, while a key that is not in a table is an ordinary empty
 * result.
 */
#include "service/src/fiscal/authorisers.hpp"

#include "common/embedded_files.hpp"

#include <map>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <vector>

const mervana::EmbeddedFiles& mervanaNfeAuthorisers();

namespace mervana::service {
namespace {

using Fields = std::vector<std::string>;

// The rows of one embedded table, split at tabs, its header line left out.
std::vector<Fields> rowsOf(std::string_view file) {
    const auto* found = mervanaNfeAuthorisers().find(file);
    if (!found) throw std::logic_error("tabela dos autorizadores ausente: " + std::string(file));
    std::vector<Fields> rows;
    std::string_view data = found->data;
    bool header = true;
    while (!data.empty()) {
        const auto end = data.find('\n');
        // On a last line without a newline, end is npos and substr takes all that remains, so that
        // row is not lost.
        std::string_view line = data.substr(0, end);
        data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The first line is dropped as the header whatever it holds, even if it is empty; later
        // empty lines are skipped.
        if (header || line.empty()) {
            header = false;
            continue;
        }
        Fields fields;
        // A line has one field more than it has tabs, and empty fields are kept: "a", two tabs,
        // then "b" gives "a", "", "b". Column positions therefore hold even where a cell is blank.
        for (std::size_t start = 0;;) {
            const auto tab = line.find('\t', start);
            fields.emplace_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        rows.push_back(std::move(fields));
    }
    return rows;
}

struct Tables {
    std::map<std::pair<int, std::string>, std::string> authoriserByState;  // (model, uf)
    // (model, authoriser, environment, operation) -> url
    std::map<std::tuple<int, std::string, std::string, std::string>, std::string> addresses;
    std::map<std::string, std::string> messages;
};

// Read once, on first use, and kept for the life of the process.
const Tables& tables() {
    // The language makes threads that arrive together wait for this initialiser. If it throws, as
    // stoi does on a model that is not a number, nothing is kept and the next call tries again.
    static const Tables read = [] {
        Tables t;
        for (const auto& f : rowsOf("state-authoriser.tsv"))
            if (f.size() >= 3) t.authoriserByState[{std::stoi(f[0]), f[1]}] = f[2];
        // The address is the sixth column; the fifth is not read. When a key repeats, the last row
        // wins, unlike the messages below.
        for (const auto& f : rowsOf("web-services.tsv"))
            if (f.size() >= 6) t.addresses[{std::stoi(f[0]), f[1], f[2], f[3]}] = f[5];
        for (const auto& f : rowsOf("status-codes.tsv"))
            if (f.size() >= 2) t.messages.emplace(f[0], f[1]);  // the first message of a code stands
        return t;
    }();
    return read;
}

}  // namespace

std::optional<std::string> authoriserOf(int model, const std::string& uf) {
    const auto& map = tables().authoriserByState;
    const auto found = map.find({model, uf});
    if (found == map.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> authoriserAddress(int model, const std::string& authoriser, const std::string& environment,
                                             const std::string& operation) {
    const auto& map = tables().addresses;
    const auto found = map.find({model, authoriser, environment, operation});
    if (found == map.end()) return std::nullopt;
    return found->second;
}

std::string standardStatusMessage(const std::string& cStat) {
    const auto& map = tables().messages;
    const auto found = map.find(cStat);
    return found == map.end() ? std::string() : found->second;
}

}  // namespace mervana::service
