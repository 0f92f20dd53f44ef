// Searches and rewrites UTF-8 text with PCRE2's 8-bit library. The constructor compiles the
// pattern once and records its group count; searches only read that state, and each allocates its
// own match data. ForEach is the loop behind Matches and both forms of Replace, while Match runs a
// single search and IsMatch asks Match. Positions are byte offsets into the caller's text. The
// code unit width must be defined before pcre2.h is included, since it selects which library the
// unsuffixed names mean.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "engine/text/Regex.h"

#include <pcre2.h>

namespace engine {

// Owns the compiled pattern. pcre2_code_free accepts null, so an Impl whose compilation failed can
// be destroyed as well.
struct Regex::Impl {
    std::string pattern;
    pcre2_code* code = nullptr;
    std::uint32_t groups = 0;  // capture groups, group 0 excluded
    ~Impl() { pcre2_code_free(code); }
};

namespace {

// Frees the match data on every way out, including an exception from a callback. It is sized from
// the pattern, so each group has an offset pair; a copy would free the data twice.
struct MatchData {
    pcre2_match_data* data;
    explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {
        if (!data) throw std::bad_alloc();
    }
    ~MatchData() { pcre2_match_data_free(data); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
};

// Next position after an empty match: one whole character on, or one byte when it is not valid UTF-8.
std::size_t StepOver(std::string_view s, std::size_t pos) {
    // At the end of the text the result lies beyond its size, which ends ForEach's loop.
    if (pos >= s.size()) return pos + 1;
    ++pos;
    int extra = 0;
    unsigned char lead = static_cast<unsigned char>(s[pos - 1]);
    if (lead >= 0xF0) extra = 3;
    else if (lead >= 0xE0) extra = 2;
    else if (lead >= 0xC0) extra = 1;
    while (extra-- > 0 && pos < s.size() && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80) ++pos;
    return pos;
}

}  // namespace

Regex::Regex(std::string_view pattern, std::uint32_t options) : impl_(std::make_unique<Impl>()) {
    impl_->pattern = std::string(pattern);
    // UCP makes \w, \d and \b follow Unicode properties. Without MATCH_INVALID_UTF, a search in
    // malformed text would return an error instead of matching its valid stretches.
    std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
    if (options & IgnoreCase) flags |= PCRE2_CASELESS;
    if (options & Multiline) flags |= PCRE2_MULTILINE;
    if (options & Singleline) flags |= PCRE2_DOTALL;
    pcre2_compile_context* ctx = pcre2_compile_context_create(nullptr);
    pcre2_set_newline(ctx, PCRE2_NEWLINE_LF);  // .NET: "." and "$" know only "\n"
    int error = 0;
    PCRE2_SIZE offset = 0;
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &error, &offset,
                                ctx);
    pcre2_compile_context_free(ctx);
    if (!impl_->code) {
        PCRE2_UCHAR message[256];
        pcre2_get_error_message(error, message, sizeof message);
        throw RegexError("invalid pattern \"" + impl_->pattern + "\" at " + std::to_string(offset) + ": " +
                         reinterpret_cast<const char*>(message));
    }
    pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);  // the interpreter serves when JIT is unavailable
    pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &impl_->groups);
}

// Defaulted here because unique_ptr needs the complete Impl to delete it. A moved-from Regex holds
// a null impl_, so it may only be destroyed or assigned to.
Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

const std::string& Regex::Pattern() const { return impl_->pattern; }

// Offsets lie in pairs, start then end. With two groups there are six entries: group 2 uses 4 and
// 5, and group 3 fails the bounds test.
bool RegexMatch::Matched(std::size_t group) const {
    return 2 * group + 1 < offsets_.size() && offsets_[2 * group] != PCRE2_UNSET;
}

std::string_view RegexMatch::Group(std::size_t group) const {
    if (!Matched(group)) return {};
    return subject_.substr(offsets_[2 * group], offsets_[2 * group + 1] - offsets_[2 * group]);
}

void Regex::ForEach(std::string_view input, const std::function<bool(const RegexMatch&)>& fn) const {
    MatchData md(impl_->code);
    RegexMatch m;
    m.subject_ = input;
    std::size_t start = 0;
    const auto subject = reinterpret_cast<PCRE2_SPTR>(input.data());
    while (start <= input.size()) {
        // The whole input is passed with a start offset, not a shortened view, so lookbehinds, \b
        // and ^ still see the text before `start`.
        int rc = pcre2_match(impl_->code, subject, input.size(), start, 0, md.data, nullptr);
        if (rc < 0) break;  // no match, or a matching error (treated as no further matches)
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
        // All pairs are copied whatever rc says, since PCRE2 marks groups that took no part as
        // unset.
        std::size_t count = impl_->groups + 1;
        m.offsets_.assign(ov, ov + 2 * count);
        std::size_t end = ov[1];
        if (end < ov[0]) break;  // \K tricks can report an end before the start
        if (!fn(m)) return;
        // An empty match must move on, or it would be found again forever. "a*" on "baa" matches
        // empty at 0, then 1 to 3, then empty at 3; StepOver then gives 4 and the loop ends.
        start = end == ov[0] ? StepOver(input, end) : end;
    }
}

bool Regex::IsMatch(std::string_view input) const { return Match(input).has_value(); }

std::optional<RegexMatch> Regex::Match(std::string_view input, std::size_t start) const {
    // A start equal to the size is allowed, because an empty match can still be found there.
    if (start > input.size()) return std::nullopt;
    MatchData md(impl_->code);
    int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(input.data()), input.size(), start, 0, md.data,
                         nullptr);
    if (rc < 0) return std::nullopt;
    RegexMatch m;
    m.subject_ = input;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
    m.offsets_.assign(ov, ov + 2 * (impl_->groups + 1));
    return m;
}

std::vector<RegexMatch> Regex::Matches(std::string_view input) const {
    std::vector<RegexMatch> all;
    ForEach(input, [&](const RegexMatch& m) {
        // ForEach reuses one RegexMatch, so each has to be copied to be kept.
        all.push_back(m);
        return true;
    });
    return all;
}

std::string Regex::Replace(std::string_view input,
                           const std::function<std::string(const RegexMatch&)>& evaluator) const {
    std::string out;
    std::size_t last = 0;
    bool any = false;
    ForEach(input, [&](const RegexMatch& m) {
        any = true;
        // Copies the text between the previous match and this one; `last` is the end of what has
        // been handled, and the tail follows after the loop.
        out.append(input, last, m.Index() - last);
        out += evaluator(m);
        last = m.Index() + m.Length();
        return true;
    });
    if (!any) return std::string(input);
    out.append(input, last, std::string_view::npos);
    return out;
}

std::string Regex::Replace(std::string_view input, std::string_view replacement) const {
    const std::size_t groups = impl_->groups;
    // A group number of the longest run of digits that names an existing group, as .NET reads "$12".
    auto appendExpansion = [&](std::string& out, const RegexMatch& m) {
        for (std::size_t i = 0; i < replacement.size(); ++i) {
            char ch = replacement[i];
            if (ch != '$' || i + 1 >= replacement.size()) {
                out += ch;
                continue;
            }
            char next = replacement[i + 1];
            if (next == '$') {
                out += '$';
                ++i;
            } else if (next == '&') {
                out += m.Value();
                ++i;
            } else if (next == '`') {
                out.append(input, 0, m.Index());
                ++i;
            } else if (next == '\'') {
                out.append(input, m.Index() + m.Length(), std::string_view::npos);
                ++i;
            } else if (next == '+') {
                if (groups > 0) out += m.Group(groups);
                ++i;
            } else if (next == '_') {
                out += input;
                ++i;
            } else if (next >= '0' && next <= '9') {
                // With one group, "$12" first reads 1 and notes it as best, then reads 12, which
                // is too large and ends the loop. Group 1 is written and "2" stays as text.
                // Stopping there also keeps `value` from overflowing.
                std::size_t j = i + 1, bestEnd = 0, best = 0, value = 0;
                bool found = false;
                while (j < replacement.size() && replacement[j] >= '0' && replacement[j] <= '9' && value <= groups) {
                    value = value * 10 + static_cast<std::size_t>(replacement[j] - '0');
                    ++j;
                    if (value <= groups) {
                        found = true;
                        best = value;
                        bestEnd = j;
                    }
                }
                if (!found) {
                    out += '$';
                    continue;
                }
                out += m.Group(best);
                // Rests on the last digit used, as the loop's ++i steps past it.
                i = bestEnd - 1;
            } else if (next == '{') {
                std::size_t close = replacement.find('}', i + 2);
                if (close == std::string_view::npos) {
                    out += '$';
                    continue;
                }
                std::string name(replacement.substr(i + 2, close - i - 2));
                int number = -1;
                // At most eight digits reach stoi, so the number fits an int and stoi cannot
                // throw.
                if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos && name.size() < 9) {
                    number = std::stoi(name);
                    if (static_cast<std::size_t>(number) > groups) number = -1;
                } else if (!name.empty()) {
                    // Needs zero-terminated text, hence the std::string copy. An unknown name
                    // gives a negative number, so the "$" is written as text and the rest follows
                    // unchanged.
                    number = pcre2_substring_number_from_name(impl_->code, reinterpret_cast<PCRE2_SPTR>(name.c_str()));
                }
                if (number < 0) {
                    out += '$';
                    continue;
                }
                out += m.Group(static_cast<std::size_t>(number));
                i = close;
            } else {
                out += '$';
            }
        }
    };
    return Replace(input, [&](const RegexMatch& m) {
        std::string expansion;
        appendExpansion(expansion, m);
        return expansion;
    });
}

}  // namespace engine
