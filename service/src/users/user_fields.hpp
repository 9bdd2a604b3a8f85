#pragma once
// The editable part of a user record, read from a request body over what is
// stored, and checked before anything is written.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace mervana::service {

struct UserFields {
    std::string nome;
    std::string usuario;
    std::string perfil;
    std::optional<std::int64_t> unidadeId;
    bool todasUnidades = false;
    std::string horaInicio;
    std::string horaFim;
};

// Members the body carries replace those of fields; a new user must carry
// nome, usuario and perfil. 422 naming the field for a missing or bad value.
void readUserFields(const nlohmann::json& body, UserFields& fields, bool creating);

// The password the body sets: required for a new user, empty (keep the
// current one) allowed on update. 422 when it is too short.
std::string readNewPassword(const nlohmann::json& body, bool creating);

}  // namespace mervana::service
