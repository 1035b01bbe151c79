#include "json_bounded.h"

#include <utility>
#include <vector>

namespace wexa::json
{

namespace
{

// Builds the value from parser events without recursion (the parser keeps its own stack),
// and stops at the first event beyond the bounds, so an over-deep value never exists.
// Not nlohmann's callback parser: after every object it scans the parent for discarded
// members, which makes a long array of objects quadratic.
class BoundedBuilder
{
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    enum class Outcome { ok, malformed, tooDeep, tooManyKeys };

    Json root;
    Outcome outcome = Outcome::ok;

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(number_integer_t value) { return add(value); }
    bool number_unsigned(number_unsigned_t value) { return add(value); }
    bool number_float(number_float_t value, const string_t &) { return add(value); }
    bool string(string_t &value) { return add(std::move(value)); }
    bool binary(binary_t &value) { return add(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t &name)
    {
        if (++_keys.back() > kMaxKeys)
            return fail(Outcome::tooManyKeys);
        // A repeated key keeps its first place and takes the last value.
        _slot = &(*_open.back())[name];
        return true;
    }

    template <typename Exception>
    bool parse_error(std::size_t, const std::string &, const Exception &)
    {
        return fail(Outcome::malformed);
    }

private:
    bool fail(Outcome why)
    {
        if (outcome == Outcome::ok)
            outcome = why;
        return false;
    }

    // Places a value where the parser is: the root, the next array element, or the slot of
    // the last key. Returns where it went.
    Json *place(Json &&value)
    {
        if (_open.empty()) {
            root = std::move(value);
            return &root;
        }
        Json &parent = *_open.back();
        if (parent.is_array()) {
            parent.get_ref<Json::array_t &>().push_back(std::move(value));
            return &parent.get_ref<Json::array_t &>().back();
        }
        *_slot = std::move(value);
        return _slot;
    }

    bool add(Json &&value)
    {
        place(std::move(value));
        return true;
    }

    bool open(Json &&container)
    {
        if (_open.size() >= std::size_t(kMaxDepth))
            return fail(Outcome::tooDeep);
        _open.push_back(place(std::move(container)));
        _keys.push_back(0);
        return true;
    }

    bool close()
    {
        _open.pop_back();
        _keys.pop_back();
        return true;
    }

    // The open containers, outermost first; a parent gains no element while a child is open,
    // so these pointers stay valid.
    std::vector<Json *> _open;
    std::vector<std::size_t> _keys;
    Json *_slot = nullptr;
};

} // namespace

std::optional<Json> readBounded(std::string_view text)
{
    // nlohmann skips a byte-order mark silently; a strict UTF-8 decoder keeps it as text.
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        return std::nullopt;
    BoundedBuilder builder;
    const bool ok = Json::sax_parse(text.data(), text.data() + text.size(), &builder);
    switch (builder.outcome) {
    case BoundedBuilder::Outcome::tooDeep:
        throw JsonLimitError("JSON nested deeper than " + std::to_string(kMaxDepth) + " levels");
    case BoundedBuilder::Outcome::tooManyKeys:
        throw JsonLimitError("JSON object with more than " + std::to_string(kMaxKeys) + " keys");
    case BoundedBuilder::Outcome::malformed:
        return std::nullopt;
    case BoundedBuilder::Outcome::ok:
        break;
    }
    if (!ok)
        return std::nullopt;
    return std::move(builder.root);
}

} // namespace wexa::json
