#pragma once
// Searches match as people type: "acucar" finds "Açúcar", "JOAO" finds
// "João". Both sides of a search are folded to lower case without accents.

#include <string>
#include <string_view>

struct sqlite3;

namespace mervana::service {

// Lower case, Latin letters without their accents (ç → c, ß → ss, æ → ae),
// combining accents dropped; everything else unchanged, bytes that are not
// UTF-8 included.
std::string foldForSearch(std::string_view text);

// Makes `mv_fold(text)` (foldForSearch; NULL stays NULL) available to the
// connection's statements.
void addSearchFold(sqlite3* db);

}  // namespace mervana::service
