// ParseStringTags against one PCRE2-JIT pass that only finds the brackets, and the value parsers
// against std::from_chars on the same inputs.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <charconv>
#include <string>
#include <vector>

#include "framework/util/ExtendMethodsCore_Text.h"
#include "framework/util/ExtendMethodsCore_Values.h"

namespace {

// About 1 KB of text with a dozen markup elements.
std::string MarkupText() {
    const std::string filler = "The quick brown fox jumps over the lazy dog while the band plays on. ";
    const char* elements[] = {"[ff0000]", "[-]", "[s24]", "[/s]", "[b]", "[/b]",
                              "[i]",      "[/i]", "[font=Title]", "[/font]", "[sprite=icons, name=coin]", "[u]"};
    std::string text;
    for (const char* e : elements) {
        // substr stops at the end of the string, so the count of 75 takes all 69 characters of the
        // filler. Twelve copies plus 81 characters of markup come to 909 bytes, and the padding
        // below adds 115 spaces to reach 1,024.
        text += filler.substr(0, 75);
        text += e;
    }
    while (text.size() < 1024) text += ' ';
    return text;
}

// The text is built before the timed loop, so only the parse and the handling of its result are
// measured.
void BM_ParseStringTags(benchmark::State& state) {
    const std::string text = MarkupText();
    for (auto _ : state) benchmark::DoNotOptimize(framework::ExtendMethodsCore::ParseStringTags(text));
    // The baseline counts its bytes the same way over the same text, so the two throughputs
    // compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseStringTags);

void BM_Baseline_Pcre2BracketPass(benchmark::State& state) {
    const std::string text = MarkupText();
    int error;
    PCRE2_SIZE offset;
    // Matches a '[', any run of characters other than ']', and the closing ']'. Compiling stays
    // outside the timed loop, so the baseline pays for matching alone.
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(R"(\[[^\]]*\])"), PCRE2_ZERO_TERMINATED,
                                     PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    // After this, pcre2_match uses the JIT code by itself where its options allow, so the loop
    // needs no separate call.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(code, nullptr);
    for (auto _ : state) {
        int found = 0;
        PCRE2_SIZE start = 0;
        // With no capture groups a match returns 1; when none is left the result is negative,
        // which ends the pass.
        while (pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start, 0, md, nullptr) > 0) {
            // Entry 1 of the offset vector is the end of the match. A match is at least two
            // characters long, so start moves forward each time and the pass stops after the
            // twelve elements.
            start = pcre2_get_ovector_pointer(md)[1];
            ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    pcre2_match_data_free(md);
    pcre2_code_free(code);
}
BENCHMARK(BM_Baseline_Pcre2BracketPass);

// Built on the first call and shared by the parser and its baseline, so both read identical
// strings.
const std::vector<std::string>& IntInputs() {
    static const std::vector<std::string> v = {"0", "7", "42", "-15", "1234", "65535", "-987654", "2147483647",
                                               "31", "100000"};
    return v;
}

const std::vector<std::string>& FloatInputs() {
    static const std::vector<std::string> v = {"0", "1.5", "-2.25", "3.14159", "100", "0.001", "12345.678",
                                               "-0.5", "1e3", "2.5e-3"};
    return v;
}

void BM_ParseInt32(benchmark::State& state) {
    const auto& inputs = IntInputs();
    for (auto _ : state)
        for (const auto& s : inputs) benchmark::DoNotOptimize(framework::ExtendMethodsCore::Parse<int>(s));
    // One item is one parsed string, ten per iteration.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * inputs.size()));
}
BENCHMARK(BM_ParseInt32);

void BM_Baseline_FromCharsInt32(benchmark::State& state) {
    const auto& inputs = IntInputs();
    for (auto _ : state)
        for (const auto& s : inputs) {
            // from_chars leaves its target unchanged when it fails, so the initial value keeps v
            // defined.
            int v = 0;
            std::from_chars(s.data(), s.data() + s.size(), v);
            benchmark::DoNotOptimize(v);
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * inputs.size()));
}
BENCHMARK(BM_Baseline_FromCharsInt32);

void BM_ParseFloat(benchmark::State& state) {
    const auto& inputs = FloatInputs();
    for (auto _ : state)
        for (const auto& s : inputs) benchmark::DoNotOptimize(framework::ExtendMethodsCore::Parse<float>(s));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * inputs.size()));
}
BENCHMARK(BM_ParseFloat);

void BM_Baseline_FromCharsFloat(benchmark::State& state) {
    const auto& inputs = FloatInputs();
    for (auto _ : state)
        for (const auto& s : inputs) {
            float v = 0;
            std::from_chars(s.data(), s.data() + s.size(), v);
            benchmark::DoNotOptimize(v);
        }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * inputs.size()));
}
BENCHMARK(BM_Baseline_FromCharsFloat);

}  // namespace

BENCHMARK_MAIN();
