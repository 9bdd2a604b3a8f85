#pragma once
// Which characters a text typed by a user may hold. Control characters and
// the marks that reverse or isolate the direction of writing are refused:
// a NUL cuts a name short in other programs, and a right-to-left override
// shows "gnp.exe" where "exe.png" is stored, so a record looks like what it
// is not and cannot be found by what it shows.

#include <cstdint>
#include <optional>
#include <string_view>

namespace mervana::service {

struct RefusedCharacter {
    bool invalidUtf8 = false;  // the bytes are not UTF-8 at all
    char32_t code = 0;         // else the first refused character
};

// The first thing wrong with `text`, or nothing. Tab is always allowed;
// line breaks (LF, or CR followed by LF) only when `lines` is true.
std::optional<RefusedCharacter> refusedCharacter(std::string_view text, bool lines);

}  // namespace mervana::service
