// Cost of naming a resource: parsing a url text and printing it back.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "demos/lib/url.h"

namespace {

void BM_UrlParsePrint(benchmark::State& state, const char* text) {
    url u{};
    url_instantiate(&u);
    for (auto _ : state) {
        u.parse(&u, text);
        char* printed = u.to_string(&u);
        benchmark::DoNotOptimize(printed);
        free(printed);
    }
    u.destroy(&u);
    object_retire(&u);
}
BENCHMARK_CAPTURE(BM_UrlParsePrint, http, "http://host:8080/some/path/file.html?q=1");
BENCHMARK_CAPTURE(BM_UrlParsePrint, virtual, "virtual://fonts/arial.ttf");

}  // namespace
