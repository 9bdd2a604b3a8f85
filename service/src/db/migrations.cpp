/*
 * Turns the embedded SQL files into a list of migrations sorted by the number that opens each
 * name, refusing bad names and repeated numbers.
 */
#include "service/src/db/migrations.hpp"

#include <algorithm>
#include <stdexcept>

// Generated at build time from service/src/*/migrations/*.sql.
const mervana::EmbeddedFiles& mervanaServiceMigrations();

namespace mervana::service {

std::vector<Migration> migrationsFrom(const EmbeddedFiles& files) {
    std::vector<Migration> all;
    for (const auto& file : files.files) {
        const std::string name(file.name);
        const auto digits = name.find_first_not_of("0123456789");
        // One to six digits, so stoi below cannot overflow an int: 0012_itens.sql has digits == 4
        // and becomes version 12.
        if (digits == 0 || digits == std::string::npos || digits > 6 || name[digits] != '_' || !name.ends_with(".sql"))
            throw std::runtime_error("migração com nome fora do padrão NNNN_descricao.sql: " + name);
        all.push_back(Migration{std::stoi(name.substr(0, digits)), name, file.data});
    }
    std::sort(all.begin(), all.end(), [](const Migration& a, const Migration& b) { return a.version < b.version; });
    // Sorting has put equal numbers side by side, so comparing neighbours is enough; 0012 and 12
    // count as the same.
    for (std::size_t i = 1; i < all.size(); ++i)
        if (all[i].version == all[i - 1].version)
            throw std::runtime_error("duas migrações com o número " + std::to_string(all[i].version) + ": " +
                                     all[i - 1].name + " e " + all[i].name + "; renumere a mais nova");
    return all;
}

const std::vector<Migration>& migrations() {
    // Built on the first call and shared afterwards.
    static const std::vector<Migration> all = migrationsFrom(mervanaServiceMigrations());
    return all;
}

}  // namespace mervana::service
