/*
 * These tests drive a string-keyed table of void pointers through its function-pointer members:
 * set, get, remove and an iterator with next, key and destroy. The fixture makes a table in
 * allocated storage (null storage argument), and its destructor calls the table's destroy before
 * object_retire. The walk helper iterates the whole table and checks it along the way. The cases
 * pin down behaviour that callers rely on: keys are compared by text but stored by pointer,
 * lookups are case-sensitive, null keys are ignored, and iterator storage can be reused.
 */
#include "library/hashtable.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Only the addresses of these elements serve as distinct stored values; their contents are never
// read.
int values[4];

struct Hashtable : ::testing::Test {
    hashtable* table = hashtable_instantiate(nullptr);
    ~Hashtable() override {
        table->destroy(table);
        object_retire(table);
    }
    // Every entry of a walk, by key text; fails on a key seen twice.
    std::map<std::string, void*> walk() {
        std::map<std::string, void*> seen;
        // The iterator is given no storage and so allocates its own, which the walk later destroys
        // and retires in that order, as the fixture does for the table.
        hashtable_iterator* it = table->get_iterator(table, nullptr);
        // Before the first next there is no current entry, so key reports null.
        EXPECT_EQ(it->key(it), nullptr);
        for (hashtable_result r = it->next(it); r.found; r = it->next(it))
            EXPECT_TRUE(seen.emplace(it->key(it), r.value).second) << it->key(it);
        // Once exhausted, the iterator keeps reporting not found instead of wrapping around to the
        // start.
        EXPECT_FALSE(it->next(it).found);
        it->destroy(it);
        object_retire(it);
        return seen;
    }
};

// The second set with equal text only replaces the value: the entry keeps the first key's pointer,
// so the caller must keep that buffer alive for as long as the entry exists.
TEST_F(Hashtable, EqualTextsAddressOneEntryThatKeepsTheFirstKeyPointer) {
    char first[] = "alpha";
    char second[] = "alpha";
    table->set(table, first, &values[0]);
    table->set(table, second, &values[1]);
    hashtable_result r = table->get(table, "alpha");
    EXPECT_EQ(hashtable_result_found(r), 1);
    EXPECT_EQ(hashtable_result_value(r), &values[1]);

    hashtable_iterator* it = table->get_iterator(table, nullptr);
    EXPECT_EQ(it->next(it).value, &values[1]);
    EXPECT_EQ(it->key(it), first);  // the pointer, not a copy
    EXPECT_FALSE(it->next(it).found);
    it->destroy(it);
    object_retire(it);
}

// remove returns 1 in every case here, for a missing key, a present key and a null key, so its
// result does not tell whether anything was removed.
TEST_F(Hashtable, LookupsRemovalsAndCase) {
    table->set(table, "Key", &values[0]);
    table->set(table, "key", &values[1]);
    EXPECT_EQ(table->get(table, "Key").value, &values[0]);
    EXPECT_EQ(table->get(table, "key").value, &values[1]);
    EXPECT_FALSE(table->get(table, "KEY").found);
    EXPECT_EQ(table->remove(table, "missing"), 1);
    EXPECT_EQ(table->remove(table, "Key"), 1);
    hashtable_result r = table->get(table, "Key");
    EXPECT_EQ(r.found, 0);
    EXPECT_EQ(r.value, nullptr);
    EXPECT_EQ(table->get(table, "key").value, &values[1]);
    // A null key is never an entry.
    table->set(table, nullptr, &values[2]);
    EXPECT_FALSE(table->get(table, nullptr).found);
    EXPECT_EQ(table->remove(table, nullptr), 1);
}

TEST_F(Hashtable, WalkVisitsEveryEntryOnceAcrossGrowth) {
    EXPECT_TRUE(walk().empty());
    // Well past the initial size, so the container grows; keys and values stay as given.
    std::vector<std::string> keys;
    for (int i = 0; i < 500; ++i) keys.push_back("name-" + std::to_string(i));
    // Each value is the address of its own key string, so the walk can check that every key is
    // paired with the right value; the vector is not resized after this point, so those addresses
    // stay fixed.
    for (const std::string& key : keys) table->set(table, key.c_str(), (void*)&key);
    std::map<std::string, void*> seen = walk();
    ASSERT_EQ(seen.size(), keys.size());
    for (const std::string& key : keys) {
        EXPECT_EQ(seen[key], &key);
        EXPECT_EQ(table->get(table, key.c_str()).value, &key);
    }
}

// A header mark of 0 tells get_iterator that the storage is not instantiated, so it sets it up;
// the later call on the same storage, which still carries its mark after destroy, must also rewind
// it.
TEST_F(Hashtable, IteratorStorageIsReusedFresh) {
    table->set(table, "one", &values[0]);
    hashtable_iterator storage;
    storage.header.mark = 0;
    hashtable_iterator* it = table->get_iterator(table, &storage);
    ASSERT_EQ(it, &storage);
    EXPECT_TRUE(it->next(it).found);
    it->destroy(it);
    it = table->get_iterator(table, &storage);  // still instantiated: made fresh all the same
    EXPECT_EQ(it->key(it), nullptr);
    EXPECT_EQ(it->next(it).value, &values[0]);
    it->destroy(it);
    object_retire(it);
}

}  // namespace
