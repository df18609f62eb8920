// Tokenizing a long text: the cost per character should not grow with the text's length, whether
// the text is one piece or built from many appended parts.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "library/strings.h"

namespace {

// Words of 1 to 8 letters, separated by one space, with a double space now and then.
std::string make_text(size_t length) {
    std::string text;
    unsigned seed = 12345;
    while (text.size() < length) {
        seed = seed * 1103515245u + 12345u;
        text.append(1 + (seed >> 16) % 8, char('a' + (seed >> 8) % 26));
        text += (seed >> 20) % 16 == 0 ? "  " : " ";
    }
    text.resize(length);
    return text;
}

size_t tokenize(string* text) {
    string_tokenizer tokenizer;
    text->get_tokenizer(text, &tokenizer, ' ');
    size_t tokens = 0;
    while (string* token = tokenizer.next(&tokenizer)) {
        benchmark::DoNotOptimize(token->tail);
        object_retire(token);
        ++tokens;
    }
    return tokens;
}

void BM_TokenizeOnePiece(benchmark::State& state) {
    const std::string text = make_text(size_t(state.range(0)));
    string* s = string_instantiate(nullptr);
    s->set(s, text.c_str());
    size_t tokens = 0;
    for (auto _ : state) tokens = tokenize(s);
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    state.counters["tokens"] = double(tokens);
    object_retire(s);
}
BENCHMARK(BM_TokenizeOnePiece)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);

// The same text appended in parts of 16 characters: one piece per part.
void BM_TokenizeManyPieces(benchmark::State& state) {
    const std::string text = make_text(size_t(state.range(0)));
    std::vector<std::string> parts;
    for (size_t at = 0; at < text.size(); at += 16) parts.push_back(text.substr(at, 16));
    string* s = string_instantiate(nullptr);
    for (const std::string& part : parts) s->append(s, part.c_str());
    size_t tokens = 0;
    for (auto _ : state) tokens = tokenize(s);
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
    state.counters["tokens"] = double(tokens);
    object_retire(s);
}
BENCHMARK(BM_TokenizeManyPieces)->RangeMultiplier(4)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);

}  // namespace
