/*
 * Tests the X drag-and-drop helpers. xdnd_file_uri_to_path turns a file URI into a local path,
 * given the host's own name. xdnd_file_paths applies it to each line of a URI list. sdl_xdnd_offer
 * must return null while no window has been announced.
 */
#include "demos/system/architectures/sdl/xdnd.h"

#include <gtest/gtest.h>

// The scheme is matched in any case. An empty host, localhost or the given host name are taken.
// Escapes are decoded in either hex case, while a truncated or non-hex escape, or %00, rejects the
// URI. On rejection only the return value is checked.
TEST(XdndFileUri, LocalFileUrisBecomeDecodedPaths) {
    struct UriCase {
        const char* uri;
        const char* path;  // null: not taken
    };
    const UriCase cases[] = {
        {"file:///tmp/a.png", "/tmp/a.png"},
        {"file:///tmp/with%20space/b%2Bc.txt", "/tmp/with space/b+c.txt"},
        {"file:///tmp/%C3%A9t%C3%A9.wav", "/tmp/\xc3\xa9t\xc3\xa9.wav"},
        {"file:///tmp/raw \xc3\xa9.wav", "/tmp/raw \xc3\xa9.wav"},  // unescaped bytes stay as sent
        {"file:///tmp/%e2%82%ac", "/tmp/\xe2\x82\xac"},               // lower-case hex
        {"file://localhost/tmp/a", "/tmp/a"},
        {"file://thishost/tmp/a", "/tmp/a"},
        {"FILE:///tmp/A", "/tmp/A"},
        {"file:/tmp/one-slash", "/tmp/one-slash"},
        {"file://otherhost/tmp/a", nullptr},  // another machine's file
        {"http://host/tmp/a", nullptr},
        {"file://", nullptr},
        {"file:relative", nullptr},
        {"file:///tmp/bad%2", nullptr},
        {"file:///tmp/bad%zz", nullptr},
        {"file:///tmp/zero%00byte", nullptr},
        {"", nullptr},
    };
    for (const UriCase& c : cases) {
        SCOPED_TRACE(c.uri);
        std::string path = "untouched";
        EXPECT_EQ(xdnd_file_uri_to_path(c.uri, "thishost", &path), c.path != nullptr);
        if (c.path) {
            EXPECT_EQ(path, c.path);
        }
    }
}

// Lines may end with CRLF, a bare LF or the end of the data. Comments, blank lines and URIs that
// give no local path are skipped, and the order is kept.
TEST(XdndFileUri, UriListsGiveTheirFilesInOrder) {
    const std::string list =
        "# dropped by a file manager\r\n"
        "file:///tmp/first\r\n"
        "http://example.org/not-a-file\r\n"
        "\r\n"
        "file:///tmp/second%20one\n"  // a bare line feed ends a line too
        "file:///tmp/third";          // and so does the end of the data
    EXPECT_EQ(xdnd_file_paths(list, "host"),
              (std::vector<std::string>{"/tmp/first", "/tmp/second one", "/tmp/third"}));
    EXPECT_TRUE(xdnd_file_paths("", "host").empty());
    EXPECT_TRUE(xdnd_file_paths("#only a comment\r\n", "host").empty());
}

// sdl_xdnd_forget runs first so that no window announced by an earlier test is left in place.
TEST(XdndTarget, IgnoresEverythingWhileNoWindowIsAnnounced) {
    sdl_xdnd_forget();
    SDL_Event e = {};
    e.type = SDL_SYSWMEVENT;
    EXPECT_EQ(sdl_xdnd_offer(&e), nullptr);
    e.type = SDL_KEYDOWN;
    EXPECT_EQ(sdl_xdnd_offer(&e), nullptr);
    EXPECT_EQ(sdl_xdnd_offer(nullptr), nullptr);
}
