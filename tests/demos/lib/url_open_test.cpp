#include "demos/lib/url_open.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "demos/lib/resource_loaders.h"
#include "demos/lib/url.h"
#include "library/stream.h"
#include "tests/support/log_capture.h"

namespace {

// A protocol that records the location it was asked to open.
std::string seen_location, seen_mode;
// Returning null makes every probe open fail, so the tests judge only the recorded location and
// mode.
stream* probe_open(const char* location, const char* mode) {
    seen_location = location;
    seen_mode = mode;
    return nullptr;
}

struct UrlOpen : ::testing::Test {
    void SetUp() override {
        resource_loaders* table = get_resource_loaders(nullptr);
        // Registering an existing name replaces it in place, so running SetUp before each test
        // does not use up table slots.
        table->set_fopen(table, "probe", probe_open);
        // The recordings are cleared so a test that expects no call sees empty strings.
        seen_location = seen_mode = "";
    }
};

TEST_F(UrlOpen, LocationIsHostThenPathWithoutQuery) {
    url u{};
    url_instantiate(&u);
    // The uppercase "PROBE" still finds the probe entry, and port and query are left out of the
    // location: "host" plus "/a/b" gives "host/a/b".
    u.set(&u, "PROBE", "host", 8080, "/a/b", "q=1");
    EXPECT_EQ(quil_demos_lib_url_open2(&u, "rb"), nullptr);
    EXPECT_EQ(seen_location, "host/a/b");
    EXPECT_EQ(seen_mode, "rb");
    // Host and path of any length reach the open function whole.
    std::string host(5000, 'h'), path = "/" + std::string(70000, 'p');
    u.set(&u, "probe", host.c_str(), 80, path.c_str(), nullptr);
    quil_demos_lib_url_open2(&u, "wb");
    EXPECT_EQ(seen_location, host + path);
    // A null host and a null path give an empty location, not a failure before the call.
    u.set(&u, "probe", nullptr, 0, nullptr, nullptr);
    quil_demos_lib_url_open2(&u, "rb");
    EXPECT_EQ(seen_location, "");
    u.destroy(&u);
    object_retire(&u);

    // From text, "probe" is not "http", so the parse keeps no host and the whole "x/y" is the path
    // and the location.
    EXPECT_EQ(quil_demos_lib_url_open("probe://x/y", "r"), nullptr);
    EXPECT_EQ(seen_location, "x/y");
}

TEST_F(UrlOpen, UnknownProtocolAndNullInput) {
    log_capture capture;
    EXPECT_EQ(quil_demos_lib_url_open("http://host/x", "rb"), nullptr);
    ASSERT_EQ(capture.count("QUIL_DEMOS_LIB_URL_OPEN", LOG_ERROR, "protocol 'http' not supported."),
              1u);
    EXPECT_EQ(capture.lines()[0].function, "quil_demos_lib_url_open2");
    // Null text or a null url returns null before any protocol is called, so the recorded location
    // stays empty.
    EXPECT_EQ(quil_demos_lib_url_open(nullptr, "rb"), nullptr);
    EXPECT_EQ(quil_demos_lib_url_open2(nullptr, "rb"), nullptr);
    EXPECT_EQ(seen_location, "");
}

TEST_F(UrlOpen, PlainPathOpensAFile) {
    char name[] = "/tmp/quil-open-XXXXXX";
    int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    FILE* f = fdopen(fd, "wb");
    fputs("hello", f);
    fclose(f);
    // Text without "://" parses as a file url, so the temporary file is opened through the file
    // protocol.
    stream* s = quil_demos_lib_url_open(name, "rb");
    ASSERT_NE(s, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(s->read(buffer, 1, sizeof buffer, s), 5u);
    EXPECT_EQ(std::string(buffer), "hello");
    s->close(s);
    object_retire(s);
    // Protocol names ignore letter case.
    s = quil_demos_lib_url_open((std::string("FILE://") + name).c_str(), "rb");
    ASSERT_NE(s, nullptr);
    s->close(s);
    object_retire(s);
    remove(name);
}

}  // namespace
