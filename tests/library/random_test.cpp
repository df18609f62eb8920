#include "library/random.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <vector>

namespace {

// The reference: the standard library's MT19937 started from the state that the
// seeding formula gives, so that its first output comes from the full twist of that state.
std::mt19937 reference(uint32_t seed) {
    std::ostringstream words;
    uint32_t w = seed | 1u;
    for (int i = 0; i < 624; i++) {
        words << w << ' ';
        w *= 69069u;
    }
    std::mt19937 engine;
    std::istringstream in(words.str());
    in >> engine;
    return engine;
}

// Runs before every other start-up initialiser, so this reload meets a generator that was
// never seeded.
struct EarlyDraws {
    uint32_t values[3];
    EarlyDraws() {
        values[0] = random_reload();
        values[1] = random_next();
        values[2] = random_next();
    }
};
__attribute__((init_priority(101))) EarlyDraws early;

TEST(Random, UnseededGeneratorStartsAsSeed4357) {
    std::mt19937 ref = reference(4357);
    for (uint32_t v : early.values) EXPECT_EQ(v, ref());
}

TEST(Random, FollowsMt19937AcrossGenerations) {
    random_seed(5489);
    std::mt19937 ref = reference(5489);
    for (int i = 0; i < 3 * 624 + 5; i++) {
        ASSERT_EQ(random_next(), ref()) << "draw " << i;
    }
}

TEST(Random, EvenSeedsShareTheirOddNeighboursState) {
    const uint32_t pairs[][2] = {{0, 1}, {4356, 4357}, {0xFFFFFFFE, 0xFFFFFFFF}};
    for (const auto& p : pairs) {
        SCOPED_TRACE(p[0]);
        std::vector<uint32_t> a, b;
        random_seed(p[0]);
        for (int i = 0; i < 700; i++) a.push_back(random_next());
        random_seed(p[1]);
        for (int i = 0; i < 700; i++) b.push_back(random_next());
        EXPECT_EQ(a, b);
    }
}

TEST(Random, ReloadRestartsTheGeneration) {
    random_seed(77);
    std::mt19937 ref = reference(77);
    EXPECT_EQ(random_next(), ref());
    EXPECT_EQ(random_next(), ref());
    // An explicit reload twists the state again and hands out its first word; the draws go on
    // from the second word of that generation.
    uint32_t first = random_reload();
    std::mt19937 again = ref;
    again.discard(622);
    EXPECT_EQ(first, again());
    EXPECT_EQ(random_next(), again());
}

TEST(Random, ClockSeedKeepsTheExtendedPrecisionResidue) {
    // Expected seeds worked out with exact rational arithmetic rounded as the x87 rounds.
    struct Case { double wall_ms, counter_ms; uint32_t seed; };
    const Case cases[] = {
        {1781000000000.0, 123456.789, 346},
        {1100000000000.0, 5.5, 214},
        {2100000000000.0, 0.0, 408},
        {1781234567890.0, 98765432.125, 346},
        {0.0, 1234.5678, 4294966272u},  // a negative residue wraps
        {1000.0, 0.25, 4294967219u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wall_ms);
        EXPECT_EQ(random_clock_seed(c.wall_ms, c.counter_ms), c.seed);
    }
}

}  // namespace
