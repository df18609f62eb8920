// ctest-labels: threads
#include "library/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

TEST(RandomThreads, TwoThreadsShareOneSequenceWithoutLossOrRepeat) {
    const int per_thread = 20000;
    // Records the first 40000 draws after seeding 1234, then reseeds and lets two threads take
    // 20000 each. Once sorted, both sets must match, so each draw took exactly one value of the
    // sequence.
    random_seed(1234);
    std::vector<uint32_t> expected;
    for (int i = 0; i < 2 * per_thread; i++) expected.push_back(random_next());

    random_seed(1234);
    std::vector<uint32_t> a, b;
    a.reserve(per_thread);
    b.reserve(per_thread);
    std::thread other([&] {
        for (int i = 0; i < per_thread; i++) b.push_back(random_next());
    });
    for (int i = 0; i < per_thread; i++) a.push_back(random_next());
    other.join();

    // Every draw took exactly one element of the sequence: nothing repeated, nothing lost.
    std::vector<uint32_t> all = a;
    all.insert(all.end(), b.begin(), b.end());
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

}  // namespace
