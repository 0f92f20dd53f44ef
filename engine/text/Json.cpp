#include "engine/text/Json.h"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace engine {

namespace {

using nlohmann::json;

// Builds the value from the reader's events, as the library's own builder does, but refuses
// (and so stops the reader at) the first array or object past the depth limit.
class BoundedBuilder {
public:
    BoundedBuilder(json& root, int maxDepth) : root_(root), maxDepth_(maxDepth) {}

    bool null() { return Put(nullptr); }
    bool boolean(bool v) { return Put(v); }
    bool number_integer(json::number_integer_t v) { return Put(v); }
    bool number_unsigned(json::number_unsigned_t v) { return Put(v); }
    bool number_float(json::number_float_t v, const json::string_t&) { return Put(v); }
    bool string(json::string_t& v) { return Put(std::move(v)); }
    bool binary(json::binary_t& v) { return Put(json::binary(std::move(v))); }
    bool start_object(std::size_t) { return Open(json::value_t::object); }
    bool start_array(std::size_t) { return Open(json::value_t::array); }
    bool key(json::string_t& k) {
        member_ = &(*open_.back())[std::move(k)];  // a repeated key: the last one counts
        return true;
    }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool parse_error(std::size_t, const std::string&, const json::exception& e) {
        error = e.what();
        return false;
    }

    std::string error;

private:
    // Where the next value goes. A pointer into an array stays good while the value is open:
    // only the innermost open container grows.
    json* Slot() {
        if (open_.empty()) return &root_;
        json& top = *open_.back();
        if (top.is_array()) {
            top.emplace_back();
            return &top.back();
        }
        return member_;
    }
    template <class V>
    bool Put(V&& v) {
        *Slot() = json(std::forward<V>(v));
        return true;
    }
    bool Open(json::value_t type) {
        if (static_cast<int>(open_.size()) >= maxDepth_) {
            error = "arrays and objects nest deeper than " + std::to_string(maxDepth_) + " levels";
            return false;
        }
        json* slot = Slot();
        *slot = json(type);
        open_.push_back(slot);
        return true;
    }
    bool Close() {
        open_.pop_back();
        return true;
    }

    json& root_;
    int maxDepth_;
    std::vector<json*> open_;
    json* member_ = nullptr;
};

}  // namespace

bool ParseJson(std::string_view text, json& out, std::string* error, int maxDepth) {
    // The reader takes a NUL byte for the end of its input, which would let "{...}\0<anything>"
    // pass; JSON text never holds a raw NUL.
    if (auto nul = text.find('\0'); nul != std::string_view::npos) {
        if (error) *error = "a NUL byte at offset " + std::to_string(nul);
        return false;
    }
    json value;
    BoundedBuilder builder(value, maxDepth);
    if (!json::sax_parse(text.begin(), text.end(), &builder)) {
        if (error) *error = builder.error.empty() ? "not JSON" : std::move(builder.error);
        return false;
    }
    out = std::move(value);
    return true;
}

}  // namespace engine
