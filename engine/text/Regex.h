#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Export.h"

namespace engine {

// Thrown by the Regex constructor for a pattern that does not compile.
class TOMEVA_API RegexError : public std::invalid_argument {
public:
    explicit RegexError(const std::string& message) : std::invalid_argument(message) {}
};

// One match: the whole match is group 0. Views point into the searched text, which must outlive it.
class TOMEVA_API RegexMatch {
public:
    std::size_t Index() const { return Start(0); }
    std::size_t Length() const { return End(0) - Start(0); }
    std::string_view Value() const { return Group(0); }
    // Groups in the pattern, group 0 included.
    std::size_t GroupCount() const { return offsets_.size() / 2; }
    // False for a group that did not take part in the match (or does not exist).
    bool Matched(std::size_t group) const;
    // The group's text; empty when it did not take part.
    std::string_view Group(std::size_t group) const;
    std::size_t Start(std::size_t group) const { return Matched(group) ? offsets_[2 * group] : 0; }
    std::size_t End(std::size_t group) const { return Matched(group) ? offsets_[2 * group + 1] : 0; }

private:
    friend class Regex;
    std::string_view subject_;
    std::vector<std::size_t> offsets_;
};

// A compiled regular expression over UTF-8 text, with .NET's syntax and matching rules for the
// common constructs (PCRE2 in UTF mode with Unicode character classes; JIT-compiled where the
// platform allows). Compiled once; a const Regex may be used from several threads. Invalid UTF-8
// in the searched text never matches and is never read past its end.
class TOMEVA_API Regex {
public:
    enum Options : std::uint32_t { None = 0, IgnoreCase = 1, Multiline = 2, Singleline = 4 };

    explicit Regex(std::string_view pattern, std::uint32_t options = None);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    bool IsMatch(std::string_view input) const;
    // The first match at or after byte offset `start`.
    std::optional<RegexMatch> Match(std::string_view input, std::size_t start = 0) const;
    std::vector<RegexMatch> Matches(std::string_view input) const;
    // Replaces every match. In `replacement`: $1, ${1}, ${name}, $& (the match), $` and $' (the
    // text before and after), $+ (the last group), $_ (the input), $$ (a dollar sign); any other
    // "$" stands for itself.
    std::string Replace(std::string_view input, std::string_view replacement) const;
    // Replaces every match by what `evaluator` returns for it.
    std::string Replace(std::string_view input, const std::function<std::string(const RegexMatch&)>& evaluator) const;
    // Calls `fn` for every match in order; stops early when fn returns false.
    void ForEach(std::string_view input, const std::function<bool(const RegexMatch&)>& fn) const;

    const std::string& Pattern() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace engine
