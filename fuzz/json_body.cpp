// A JSON body as the service and the agent read it: refused when nested too
// deeply, else parsed, written back compactly in a form that reads as the
// same value, and its members read by the service's field readers, whose
// refusals are 422s and whose values stay within their bounds.

#include "common/json_reader.hpp"
#include "common/json_writer.hpp"
#include "fuzz/support/invariant.hpp"
#include "service/src/core/fields.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using Json = nlohmann::json;
using mervana::fuzz::require;
namespace json = mervana::json;
namespace service = mervana::service;

// How deeply the value nests, counted no further than limit + 1.
int depthOf(const Json& value, int limit) {
    if (!value.is_structured()) return 0;
    if (limit < 0) return 1;
    int deepest = 0;
    for (const auto& item : value) deepest = std::max(deepest, depthOf(item, limit - 1));
    return deepest + 1;
}

void roundTrip(const Json& value) {
    for (const auto numbers : {json::Numbers::AsParsed, json::Numbers::AsFloat64}) {
        const std::string written = json::dump(value, numbers);
        json::ReadError error = json::ReadError::None;
        const auto again = json::read(written, &error);
        require(again.has_value(), "what the writer writes reads back");
        require(json::dump(*again, numbers) == written, "a value written, read and written again is the same");
        require(written.find_first_of("<>&") == std::string::npos, "written JSON holds no <, > or &");
    }
    // Numbers as parsed keep the value exactly: an integer stays that integer.
    if (value.is_number_integer()) require(*json::read(json::dump(value)) == value, "an integer is written exactly");
}

// Calls read(member) and accepts a 422 refusal; any other exception escapes.
template <class Read>
void field(Read&& read) {
    try {
        read();
    } catch (const service::ApiError& refused) {
        require(refused.status() == 422, "a field the service refuses is a 422");
        require(std::string_view(refused.what()).size() > 0, "a refusal says why");
    }
}

// Every reader on one member, as the routes call them.
void readMember(const Json& body, const char* key, const Json& value) {
    field([&] { service::optionalText(body, key); });
    field([&] { service::optionalBool(body, key); });
    field([&] {
        // An integer read is the number sent, never another one.
        const auto integer = service::optionalInt(body, key);
        if (!integer) return;
        if (value.is_number_unsigned())
            require(*integer >= 0 && static_cast<std::uint64_t>(*integer) == value.get<std::uint64_t>(),
                    "an integer is read as the number sent");
        else if (value.is_number_integer())
            require(*integer == value.get<std::int64_t>(), "an integer is read as the number sent");
        else
            require(static_cast<double>(*integer) == value.get<double>(), "an integer is read as the number sent");
    });
    field([&] { service::optionalNumber(body, key); });
    field([&] {
        if (const auto cents = service::optionalMoney(body, key, "o valor"))
            require(*cents >= 0 && *cents <= service::kMaxCents, "money stays within its bounds");
    });
    field([&] {
        if (const auto unit = service::optionalUnitValue(body, key, "o preço"))
            require(*unit >= 0 && *unit <= service::unitValueFromCents(service::kMaxCents),
                    "a unit value stays within its bounds");
    });
    field([&] {
        const auto quantity = service::requiredQuantity(body, key, "a quantidade");
        require(quantity > 0 && quantity <= service::kMaxThousandths, "a quantity stays within its bounds");
    });
}

void readFields(const Json& body) {
    for (const auto& member : body.items()) {
        const Json& value = member.value();
        // The readers name members by C strings, as the routes do with
        // literals: a name with a NUL in it is one no route asks for.
        if (member.key().find('\0') == std::string::npos) readMember(body, member.key().c_str(), value);
        if (value.is_object()) readFields(value);
        if (value.is_array())
            for (const auto& item : value)
                if (item.is_object()) readFields(item);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    json::ReadError error = json::ReadError::None;
    const auto doc = json::read(text, &error);
    require(doc.has_value() == (error == json::ReadError::None), "a refusal always has its reason");
    if (error == json::ReadError::TooDeep)
        require(json::nestingDepth(text) > json::kMaxDepth, "only text nested too deeply is refused as such");
    if (!doc) return 0;
    require(depthOf(*doc, json::kMaxDepth) <= json::kMaxDepth, "no value read is nested too deeply");
    roundTrip(*doc);
    if (doc->is_object()) readFields(*doc);
    return 0;
}
