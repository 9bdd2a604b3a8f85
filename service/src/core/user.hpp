#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace mervana::service {

// The signed-in user of a request, with the permission map in force.
struct User {
    std::int64_t id = 0;
    std::string nome;
    std::string usuario;
    std::string email;
    std::string perfil;
    std::optional<std::int64_t> unidadeId;
    bool todasUnidades = false;
    bool ativo = true;
    std::map<std::string, bool> permissions;

    bool isAdmin() const { return perfil == "ADMIN"; }
    bool may(const std::string& key) const {
        const auto it = permissions.find(key);
        return isAdmin() || (it != permissions.end() && it->second);
    }
    // Administrators and users allowed every unit see all units' data.
    bool reaches(std::int64_t unitId) const {
        return isAdmin() || todasUnidades || (unidadeId && *unidadeId == unitId);
    }
};

}  // namespace mervana::service
