/*
 * Reads a user's fields from a JSON body and refuses bad ones, without touching the database.
 * readUserFields writes over the UserFields it is given, so on update the caller passes the stored
 * values and whatever the body leaves out keeps them. The password is read apart, by
 * readNewPassword, because it is not one of those fields.
 */
#include "service/src/users/user_fields.hpp"

#include "service/src/auth/login_rule.hpp"
#include "service/src/auth/password_rule.hpp"
#include "service/src/auth/permissions.hpp"
#include "service/src/core/fields.hpp"

#include <utility>

namespace mervana::service {
namespace {

// Accepts 00:00 to 23:59 in exactly five characters; "8:00" and "24:00" are refused. The size is
// tested first so that no index runs past the text.
bool isTime(const std::string& text) {
    const auto digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
    if (text.size() != 5 || text[2] != ':' || !digit(0) || !digit(1) || !digit(3) || !digit(4)) return false;
    const int hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    return hours < 24 && minutes < 60;
}

// Both empty means no restriction. An end before the start is a shift that
// runs past midnight; the same time at both ends says nothing sensible.
void checkHours(const UserFields& f) {
    if (f.horaInicio.empty() && f.horaFim.empty()) return;
    if (f.horaInicio.empty() || f.horaFim.empty())
        throw ApiError(422, "Informe o horário inicial e o final, ou deixe os dois vazios.");
    for (const auto& [key, value] : {std::pair{"hora_inicio", &f.horaInicio}, std::pair{"hora_fim", &f.horaFim}})
        if (!isTime(*value))
            throw ApiError(422, std::string("O campo ") + key + " deve ser um horário HH:MM, como 08:00.");
    // Both are five-character HH:MM by now, so comparing the text compares the times.
    if (f.horaInicio == f.horaFim) throw ApiError(422, "O horário inicial e o final devem ser diferentes.");
}

}  // namespace

void readUserFields(const nlohmann::json& body, UserFields& f, bool creating) {
    // A new user has every field read, so a missing required one is refused. On update only the
    // presence of the key counts: one sent as null is still read, not skipped.
    const auto carries = [&](const char* key) { return creating || body.contains(key); };
    if (carries("nome")) f.nome = requiredText(body, "nome", "o nome");
    if (carries("usuario")) f.usuario = requiredLogin(body, "usuario", "o usuário (login)");
    if (carries("perfil")) {
        f.perfil = requiredText(body, "perfil", "o perfil");
        if (!isProfile(f.perfil))
            throw ApiError(422, "Perfil inválido: use ADMIN, GERENTE, CAIXA, VENDEDOR, ESTOQUISTA ou FINANCEIRO.");
    }
    if (carries("unidade_id")) f.unidadeId = optionalInt(body, "unidade_id");
    if (carries("acesso_todas_unidades")) f.todasUnidades = optionalBool(body, "acesso_todas_unidades").value_or(false);
    if (carries("hora_inicio")) f.horaInicio = optionalText(body, "hora_inicio");
    if (carries("hora_fim")) f.horaFim = optionalText(body, "hora_fim");
    // Runs on the merged fields, not on the body alone: with 08:00 stored as hora_inicio, an
    // update carrying only hora_fim 08:00 is refused.
    checkHours(f);
}

std::string readNewPassword(const nlohmann::json& body, bool creating) {
    // Taken as typed: blanks are part of a password.
    const std::string senha =
        creating ? requiredText(body, "senha", "a senha", false) : optionalText(body, "senha", false);
    // An empty password gets here only on update, where it means no change, so the length rule
    // must not see it.
    if (!senha.empty()) requireLongEnoughPassword(senha, "A senha");
    return senha;
}

}  // namespace mervana::service
