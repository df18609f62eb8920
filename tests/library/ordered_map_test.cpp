/*
 * Tests an ordered map keyed by unsigned integers wide enough to hold addresses: set, get and
 * remove, list-style append and pop, lookup by rank, and iterators that walk in key order in both
 * directions. The fixture makes one map per test and destroys, then retires, it afterwards.
 * walk_keys collects the keys of one forward walk. Maps and iterators can also sit in caller
 * storage whose header mark is zeroed first, and such a map records no allocator.
 */
#include "library/ordered_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The addresses of these slots serve as distinct values; the tests compare pointers, never
// contents.
int values[8];

struct OrderedMap : ::testing::Test {
    ordered_map* map = ordered_map_instantiate(nullptr);
    // Destroys the map's contents first, then retires the object itself.
    ~OrderedMap() override {
        map->destroy(map);
        object_retire(map);
    }
    // Every key of a full forward walk.
    std::vector<ordered_map_key> walk_keys() {
        std::vector<ordered_map_key> keys;
        // With null storage the iterator is allocated, so it is destroyed and retired after the
        // walk.
        ordered_map_iterator* it = map->get_iterator(map, nullptr);
        // After each successful step, ordered_map_iterator_key reads the key the iterator stands
        // on; found is 0 once the walk passes the last key.
        for (ordered_map_result r = ordered_map_iterator_next(it); r.found; r = ordered_map_iterator_next(it))
            keys.push_back(ordered_map_iterator_key(it));
        ordered_map_iterator_destroy(it);
        object_retire(it);
        return keys;
    }
};

TEST_F(OrderedMap, SetGetReplaceRemove) {
    EXPECT_EQ(map->size(map), 0u);
    map->set(map, 7, &values[0]);
    map->set(map, 3, &values[1]);
    map->set(map, 7, &values[2]);  // replaces, size stays
    EXPECT_EQ(map->size(map), 2u);
    ordered_map_result r = map->get(map, 7);
    EXPECT_EQ(ordered_map_result_found(r), 1);
    EXPECT_EQ(ordered_map_result_value(r), &values[2]);
    r = map->get(map, 4);
    EXPECT_EQ(r.found, 0);
    EXPECT_EQ(r.value, nullptr);
    map->remove(map, 3);
    map->remove(map, 99);  // missing: nothing happens
    EXPECT_EQ(map->size(map), 1u);
    EXPECT_FALSE(map->get(map, 3).found);
}

TEST_F(OrderedMap, KeysAreUnsignedAndWideEnoughForAddresses) {
    // Keys above 32 bits (addresses) stay distinct from their low halves and sort after them.
    const ordered_map_key high = ordered_map_key(reinterpret_cast<uintptr_t>(&values[3]));
    // Bit 40 set over low bits 5, so this key must not be confused with key 5.
    const ordered_map_key wide = (ordered_map_key(1) << 40) | 5;
    map->set(map, 5, &values[0]);
    map->set(map, wide, &values[1]);
    map->set(map, high, &values[3]);
    // The largest 32-bit key; the test expects it second, after 5 and before both wider keys.
    map->set(map, 0xFFFFFFFFu, &values[2]);
    EXPECT_EQ(map->get(map, 5).value, &values[0]);
    EXPECT_EQ(map->get(map, wide).value, &values[1]);
    EXPECT_EQ(map->get(map, high).value, &values[3]);
    std::vector<ordered_map_key> keys = walk_keys();
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_EQ(keys[0], 5u);
    EXPECT_EQ(keys[1], 0xFFFFFFFFu);
    for (size_t i = 1; i < keys.size(); ++i) EXPECT_LT(keys[i - 1], keys[i]);
}

TEST_F(OrderedMap, AppendAndPopActAsList) {
    // pop on an empty map returns 0 and must not write to out, so out is preset to a known slot.
    void* out = &values[7];
    EXPECT_EQ(map->pop(map, &out), 0);
    EXPECT_EQ(out, &values[7]);  // left alone

    map->append(map, &values[0]);  // empty: key 0
    map->append(map, &values[1]);
    map->set(map, 5, &values[5]);
    map->append(map, &values[6]);  // one above the largest
    EXPECT_EQ(map->get(map, 0).value, &values[0]);
    EXPECT_EQ(map->get(map, 1).value, &values[1]);
    EXPECT_EQ(map->get(map, 6).value, &values[6]);
    EXPECT_EQ(walk_keys(), (std::vector<ordered_map_key>{0, 1, 5, 6}));

    // pop takes the entry with the largest key, 6, and the size drops from 4 to 3.
    EXPECT_EQ(map->pop(map, &out), 1);
    EXPECT_EQ(out, &values[6]);  // the most recently appended
    EXPECT_EQ(map->size(map), 3u);
}

TEST_F(OrderedMap, GetNthFollowsKeyOrder) {
    // The keys go in out of order and each stores &values[key / 10], so rank n in key order should
    // give values[n]; for example, rank 2 is key 20, which holds values[2].
    for (ordered_map_key key : {40u, 10u, 30u, 20u, 0u}) map->set(map, key, &values[key / 10]);
    for (unsigned n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        ordered_map_result r = map->get_nth(map, n);
        EXPECT_EQ(r.found, 1);
        EXPECT_EQ(r.value, &values[n]);
    }
    // Rank 5 is past the five entries, so the result is not found with a null value.
    EXPECT_FALSE(map->get_nth(map, 5).found);
    EXPECT_EQ(map->get_nth(map, 5).value, nullptr);
}

TEST_F(OrderedMap, IteratorsWalkBothWays) {
    ordered_map_iterator storage;
    // A zeroed mark makes the storage count as not yet instantiated.
    storage.header.mark = 0;
    // An empty map: nothing either way.
    ordered_map_iterator* it = ordered_map_get_reverse_iterator(map, &storage);
    // Given storage, the constructor returns that same storage.
    ASSERT_EQ(it, &storage);
    EXPECT_FALSE(ordered_map_iterator_previous(it).found);
    EXPECT_FALSE(ordered_map_iterator_next(it).found);
    // Destroyed but not retired, so the same storage is reused below.
    ordered_map_iterator_destroy(it);

    for (ordered_map_key key = 1; key <= 3; ++key) map->set(map, key, &values[key]);

    // The storage still carries the instantiated mark: it is made afresh all the same.
    it = ordered_map_get_forward_iterator(map, &storage);
    // Before the first step the key reads 0, although the map holds only keys 1 to 3.
    EXPECT_EQ(ordered_map_iterator_key(it), 0u);
    EXPECT_FALSE(ordered_map_iterator_previous(it).found);  // already at the smallest key
    EXPECT_EQ(ordered_map_iterator_next(it).value, &values[1]);
    EXPECT_EQ(ordered_map_iterator_next(it).value, &values[2]);
    EXPECT_EQ(ordered_map_iterator_key(it), 2u);
    EXPECT_EQ(ordered_map_iterator_previous(it).value, &values[2]);  // steps back over it
    EXPECT_EQ(ordered_map_iterator_previous(it).value, &values[1]);
    // Once keys 2 and 1 have been stepped back over, nothing is left below.
    EXPECT_FALSE(ordered_map_iterator_previous(it).found);
    ordered_map_iterator_destroy(it);

    it = ordered_map_get_reverse_iterator(map, &storage);
    std::vector<ordered_map_key> down;
    while (ordered_map_iterator_previous(it).found) down.push_back(ordered_map_iterator_key(it));
    EXPECT_EQ(down, (std::vector<ordered_map_key>{3, 2, 1}));
    ordered_map_iterator_destroy(it);
    object_retire(it);
}

TEST_F(OrderedMap, WalkSurvivesChangesElsewhere) {
    // Keys 0, 2, 4, 6, 8, 10.
    for (ordered_map_key key = 0; key < 6; ++key) map->set(map, key * 2, &values[key]);
    ordered_map_iterator* it = map->get_iterator(map, nullptr);
    std::vector<ordered_map_key> seen;
    while (ordered_map_iterator_next(it).found) {
        const ordered_map_key key = ordered_map_iterator_key(it);
        seen.push_back(key);
        // Mid-walk changes: 0 is removed behind the walk, 6 ahead of it, and 7 is added between 4
        // and 8. The walk must skip 6 and pick up 7.
        if (key == 2) {
            map->remove(map, 0);   // behind the walk
            map->remove(map, 6);   // ahead of it
            map->set(map, 7, &values[7]);
        }
    }
    ordered_map_iterator_destroy(it);
    object_retire(it);
    EXPECT_EQ(seen, (std::vector<ordered_map_key>{0, 2, 4, 7, 8, 10}));
}

TEST(OrderedMapEmbedded, WorksOnCallerStorage) {
    ordered_map storage;
    storage.header.mark = 0;
    ordered_map* map = ordered_map_instantiate(&storage);
    ASSERT_EQ(map, &storage);
    // A map built on caller storage records no allocator.
    EXPECT_EQ(map->header.allocator, nullptr);
    map->append(map, &values[0]);
    EXPECT_EQ(map->size(map), 1u);
    EXPECT_EQ(map->destroy(map), 1);
    object_retire(map);
}

}  // namespace
