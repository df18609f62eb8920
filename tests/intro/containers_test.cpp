/*
 * Tests the container and helper types. GrowBuffer is a fixed-capacity buffer that prints a line
 * on each allocation, free, overflow or failed allocation, so several tests capture stdout and
 * compare the exact text. Scopes close before the capture is read, so that destructor messages
 * appear in it. The other tests cover List rings and chains, GenericAlignedBox translation,
 * shared_pointer reference counts, the spread of random_direction, and scene_angle. A forked child
 * process shows the order in which static buffers are freed at exit.
 */
#include "intro/containers.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "library/random.h"

// Lets the refused-allocation tests see a null from the allocator under AddressSanitizer too.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Counts the live elements a buffer constructs and destroys.
struct Tracked {
    // live rises on each construction and falls on each destruction, and each id is the value of
    // live at construction. destroyed records the ids in the order the objects were destroyed.
    static int live;
    static std::vector<int> destroyed;
    int id;
    Tracked() : id(live++) {}
    virtual ~Tracked() {
        destroyed.push_back(id);
        --live;
    }
};
int Tracked::live = 0;
std::vector<int> Tracked::destroyed;

// One element is 1 MiB, so a request for 4000000000 elements cannot be allocated. The constructor
// zero-fills the element.
struct Huge {
    char bytes[1 << 20];
    Huge() : bytes() {}
};
using HugePlain = char[1 << 20];

TEST(GrowBuffer, PrintsItsSizesAndRefusesWhatDoesNotFit) {
    CaptureStdout();
    {
        GrowBuffer<double> clicks(256);
        EXPECT_EQ(clicks.capacity, 256u);
        EXPECT_EQ(clicks.count, 0u);
        for (int i = 0; i < 256; i++) ASSERT_TRUE(clicks.append(double(i)));
        double extra[2] = {-1, -2};
        // An append that would pass the capacity is refused whole, with no partial copy, so count
        // stays 256 after both calls.
        EXPECT_FALSE(clicks.append(extra, 1));
        EXPECT_FALSE(clicks.append(extra, 2));
        EXPECT_EQ(clicks.count, 256u);
        EXPECT_EQ(clicks[255], 255.0);  // contents kept
        // Lowering count by hand leaves room for exactly the two extra values, which land in slots
        // 254 and 255.
        clicks.count = 254;
        EXPECT_TRUE(clicks.append(extra, 2));
        EXPECT_EQ(clicks[255], -2.0);
        // The expected text shows 8 bytes per pointer. This buffer is freed before clicks because
        // locals are destroyed in reverse order.
        GrowBuffer<void*> pointers(1024);
    }
    EXPECT_EQ(GetCapturedStdout(),
              "Allocating buffer for 256 * 8\n"
              "buffer overflow! (256 + 1/ 256)\n"
              "buffer overflow! (256 + 2/ 256)\n"
              "Allocating buffer for 1024 * 8\n"
              "Freeing 1024\n"
              "Freeing 256\n");
}

TEST(GrowBuffer, ClassElementsLiveWithTheStorageWhateverReserveSays) {
    Tracked::destroyed.clear();
    CaptureStdout();
    {
        // All 512 elements are constructed when the storage is allocated, so live follows
        // capacity, not count.
        GrowBuffer<Tracked> placements(512);
        EXPECT_EQ(Tracked::live, 512);
        Tracked* storage = placements.data;
        placements.count = 7;
        // The final "Freeing 300" shows that the free message reports the current capacity.
        placements.reserve(252);  // fits: same storage, lower capacity, emptied
        EXPECT_EQ(placements.data, storage);
        EXPECT_EQ(placements.capacity, 252u);
        EXPECT_EQ(placements.count, 0u);
        EXPECT_EQ(Tracked::live, 512);
        placements.reserve(252);
        EXPECT_EQ(placements.data, storage);
        // The new capacity is compared with the recorded 252, not with the 512 elements the
        // storage actually holds, so the storage is replaced.
        placements.reserve(300);  // above the recorded capacity: fresh elements, all old ones gone
        EXPECT_EQ(placements.capacity, 300u);
        EXPECT_EQ(Tracked::live, 300);
        EXPECT_EQ(Tracked::destroyed.size(), 512u);
        Tracked::destroyed.clear();
    }
    EXPECT_EQ(Tracked::live, 0);
    ASSERT_EQ(Tracked::destroyed.size(), 300u);
    // Ids grow with construction order, so a higher front id means the highest-index element is
    // destroyed first.
    EXPECT_GT(Tracked::destroyed.front(), Tracked::destroyed.back());  // last first
    EXPECT_EQ(GetCapturedStdout(),
              "Allocating buffer for 512 * " + std::to_string(sizeof(Tracked)) + "\n" +
                  "Freeing 300\n");  // reserve itself says nothing
}

TEST(GrowBuffer, FailedAllocationLeavesAnEmptyBufferThatRefusesAppends) {
    CaptureStdout();
    {
        // The allocator option set above makes the failed request return null under
        // AddressSanitizer as well, instead of aborting.
        GrowBuffer<Huge> objects(4000000000u);
        EXPECT_EQ(objects.data, nullptr);
        EXPECT_EQ(objects.capacity, 0u);
        Huge one;
        // At capacity 0 every append overflows, which prints "0 + 1/ 0".
        EXPECT_FALSE(objects.append(one));
        GrowBuffer<HugePlain> raw(4000000000u);
        EXPECT_EQ(raw.data, nullptr);
        EXPECT_EQ(raw.capacity, 0u);
        raw.reserve(4);  // a later reserve can still succeed
        EXPECT_EQ(raw.capacity, 4u);
        // The failed reserve prints "Out of memory" with no "Allocating" line, and it also drops
        // the 4 elements that were held.
        raw.reserve(4000000000u);  // and a failed replacement empties the buffer again
        EXPECT_EQ(raw.capacity, 0u);
        EXPECT_EQ(raw.data, nullptr);
        // A capacity of 0 still prints an allocation line. The later reserve(2) gives room, and
        // the free reports 2.
        GrowBuffer<Huge> grows(0);
        grows.reserve(2);
        EXPECT_TRUE(grows.append(one));
    }
    EXPECT_EQ(GetCapturedStdout(),
              "Allocating buffer for -294967296 * 1048576\n"
              "Out of memory\n"
              "buffer overflow! (0 + 1/ 0)\n"
              "Allocating buffer for -294967296 * 1048576\n"
              "Out of memory\n"
              "Out of memory\n"
              "Allocating buffer for 0 * 1048576\n"
              "Freeing 2\n");
}

TEST(List, InsertKeepsTheHeadAndWalksNewestFirst) {
    List<int>* head = nullptr;
    // insert keeps the head as the first node and places each new value right after it, so a walk
    // from the head gives 1, 3, 2.
    for (int v : {1, 2, 3}) List<int>::insert(head, v);
    std::vector<int> seen;
    List<int>::for_each(head, [&](int& v) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(head->next->next->next, head);  // a ring
    List<int>::destroy(head);
    EXPECT_EQ(head, nullptr);

    // The render list is held by its last node and walks from the first appended.
    List<int>* last = nullptr;
    // append returns the new node's value and moves last onto that node. last->next closes the
    // ring back to the first node.
    for (int v : {1, 2, 3}) List<int>::append(last) = v;
    seen.clear();
    List<int>::for_each(last->next, [&](int& v) { seen.push_back(v); });
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(last->value, 3);
    EXPECT_EQ(List<int>::length(last), 3u);
    List<int>::destroy(last);

    // Null-terminated chains walk and free as well.
    List<int>* chain = new List<int>(4, new List<int>(5, nullptr));
    EXPECT_EQ(List<int>::length(chain), 2u);
    List<int>::destroy(chain);
    EXPECT_EQ(List<int>::length(nullptr), 0u);
}

TEST(GenericAlignedBox, TranslatesEitherWayRound) {
    // From the assertions, the arguments are left, right, top and bottom. Adding a point shifts x
    // by p.x and y by p.y, in either operand order.
    GenericAlignedBox<float> box(-0.02f, 0.02f, 0.0225f, -0.0225f);
    GenericPoint<float> p{1.0f, 2.0f};
    for (const GenericAlignedBox<float>& moved : {box + p, p + box}) {
        EXPECT_FLOAT_EQ(moved.left, 0.98f);
        EXPECT_FLOAT_EQ(moved.right, 1.02f);
        EXPECT_FLOAT_EQ(moved.top, 2.0225f);
        EXPECT_FLOAT_EQ(moved.bottom, 1.9775f);
    }
    GenericAlignedBox<int> cell(0, 3, 2, -1);
    GenericAlignedBox<int> moved = cell + GenericPoint<int>{10, -10};
    EXPECT_EQ(moved.left, 10);
    EXPECT_EQ(moved.right, 13);
    EXPECT_EQ(moved.top, -8);
    EXPECT_EQ(moved.bottom, -11);
}

struct Pointee {
    static int deleted;
    virtual ~Pointee() { ++deleted; }
};
int Pointee::deleted = 0;
struct DerivedPointee : Pointee {
    // The vector's memory is freed only if deletion through Pointee* runs DerivedPointee's
    // destructor.
    std::vector<int> payload = std::vector<int>(10);  // leaks under ASan unless deleted virtually
};

TEST(SharedPointer, LastReleaseDeletesOnceThroughTheVirtualDestructor) {
    Pointee::deleted = 0;
    {
        shared_pointer<Pointee> a(new DerivedPointee);
        EXPECT_EQ(a.use_count(), 1);
        {
            shared_pointer<Pointee> b(a);
            EXPECT_EQ(a.use_count(), 2);
            EXPECT_EQ(b.get(), a.get());
        }
        EXPECT_EQ(Pointee::deleted, 0);
        shared_pointer<Pointee> c;
        c = a;
        c = c;  // self-assignment keeps the reference
        EXPECT_EQ(a.use_count(), 2);
        // release drops this copy's reference and nulls it, while c still holds the object.
        a.release();
        EXPECT_EQ(a.get(), nullptr);
        a.release();  // this copy already let go: nothing more
        EXPECT_EQ(c.use_count(), 1);
        EXPECT_EQ(Pointee::deleted, 0);
    }
    EXPECT_EQ(Pointee::deleted, 1);

    // Assigning over a pointer drops what it held.
    shared_pointer<Pointee> d(new Pointee);
    // Assigning an empty pointer over d releases its only reference, so the Pointee is deleted.
    d = shared_pointer<Pointee>();
    EXPECT_EQ(Pointee::deleted, 2);
    EXPECT_FALSE(d);
    EXPECT_EQ(d.use_count(), 1);  // a pointer to null still counts its copies
}

TEST(RandomDirection, UnitVectorsSpreadEvenlyOverTheCircle) {
    random_seed(20261215);
    const int draws = 40000, bins = 8;
    int histogram[bins] = {};
    double sum_x = 0, sum_y = 0;
    for (int i = 0; i < draws; i++) {
        float x = 0, y = 0;
        random_direction(&x, &y);
        ASSERT_NEAR(std::sqrt(double(x) * x + double(y) * y), 1.0, 1e-6);
        sum_x += x;
        sum_y += y;
        // Adding pi maps atan2 into [0, 2pi]. The min puts an angle of exactly 2pi into the last
        // bin instead of past the array.
        double angle = std::atan2(y, x) + M_PI;
        histogram[std::min(bins - 1, int(angle / (2 * M_PI) * bins))]++;
    }
    EXPECT_NEAR(sum_x / draws, 0.0, 0.02);
    EXPECT_NEAR(sum_y / draws, 0.0, 0.02);
    // With 40000 draws over 8 bins, each bin must hold 5000 plus or minus 500.
    for (int b = 0; b < bins; b++) EXPECT_NEAR(histogram[b], draws / bins, draws / bins * 0.1) << b;
}

TEST(SceneAngle, MatchesTheShapesSteps) {
    // The second flower's step to the last bit: pi / 6 rounded to float, not the float 2 ulps
    // below it, on which the flower would close with a 13th petal.
    struct Case { float a, b, angle; bool exact; };
    const Case cases[] = {
        {2, 2, 0.6154797f, false},
        {3, 3, 0.5235988f, true},
        {3, 1, static_cast<float>(std::acos(1.0 / std::sqrt(12.0))), false},
        {9, 9, static_cast<float>(std::acos(9.0 / std::sqrt(90.0))), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        // Only the 3, 3 case needs bit equality. The others allow a few ulps.
        if (c.exact)
            EXPECT_EQ(scene_angle(c.a, c.b), c.angle);
        else
            EXPECT_FLOAT_EQ(scene_angle(c.a, c.b), c.angle);
    }
}

// Function-local statics made in the order first, second, third are destroyed at exit third
// first; a child process shows what its exit prints.
void make_statics() {
    static GrowBuffer<int> first(1089);
    static GrowBuffer<double> second(512);
    // reserve runs on every call but stays within capacity. It lowers the recorded capacity to
    // 252, which the exit message then reports.
    second.reserve(252);
    static GrowBuffer<void*> third(1024);
}

TEST(FunctionLocalStatics, ExitDestroysThemNewestFirst) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    // Flushing before fork keeps buffered output from being written twice, once by each process.
    fflush(stdout);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        make_statics();
        make_statics();  // second use constructs nothing
        std::printf("exiting\n");
        // std::exit runs static destructors, whose free messages are the output under test.
        std::exit(0);
    }
    // The parent closes its write end so that read returns 0 once the child exits.
    close(out[1]);
    std::string text;
    char chunk[256];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(n));
    close(out[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(text,
              "Allocating buffer for 1089 * 4\n"
              "Allocating buffer for 512 * 8\n"
              "Allocating buffer for 1024 * 8\n"
              "exiting\n"
              "Freeing 1024\n"
              "Freeing 252\n"
              "Freeing 1089\n");
}

}  // namespace
