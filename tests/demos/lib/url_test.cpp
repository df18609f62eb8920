/*
 * Tests the url object: parse from text, parse_relative against a base, set, copy, equal, matches
 * and to_string. Each object is made ready with url_instantiate and ended with destroy and then
 * object_retire, which the Url wrapper does and which also expects its parse to succeed. Only the
 * exact protocol "http" gets a host and a port, with 80 as the default that printing leaves out.
 * Text without "://" is a file url, and text starting with "://" gets the protocol "unknown". A
 * bad port fails the parse with a warning and leaves the earlier fields untouched.
 */
#include "demos/lib/url.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/log_capture.h"

// Declared here so a test can start this category and lower its threshold to show debug messages.
extern log_category log_category_QUIL_DEMOS_LIB_URL;

namespace {

// Null fields compare as "(null)", because a std::string cannot be built from a null pointer.
std::string text_or_null(const char* text) { return text ? text : "(null)"; }

std::string printed(const url& u) {
    // to_string returns heap text, which is copied and then freed here.
    char* text = u.to_string(&u);
    std::string result = text_or_null(text);
    free(text);
    return result;
}

struct Url {
    url u{};
    Url() { url_instantiate(&u); }
    // A url built from text must parse successfully, that is, with a return of 1.
    explicit Url(const char* text) : Url() { EXPECT_EQ(u.parse(&u, text), 1); }
    // destroy releases the fields, and only then does object_retire end the object.
    ~Url() { u.destroy(&u); object_retire(&u); }
};

void expect_fields(const url& u, const char* protocol, const char* host, unsigned port,
                   const char* path, const char* query) {
    EXPECT_EQ(text_or_null(u.protocol), text_or_null(protocol));
    EXPECT_EQ(text_or_null(u.host), text_or_null(host));
    EXPECT_EQ(u.port, port);
    EXPECT_EQ(text_or_null(u.path), text_or_null(path));
    EXPECT_EQ(text_or_null(u.query), text_or_null(query));
}

TEST(Url, ParseAndPrint) {
    struct Case {
        const char* text;
        const char* protocol;
        const char* host;
        unsigned port;
        const char* path;
        const char* query;
        const char* printed;
    };
    const Case cases[] = {
        {"http://host:8080/a/b?q=1", "http", "host", 8080, "/a/b", "q=1", "http://host:8080/a/b?q=1"},
        {"http://host", "http", "host", 80, "/", nullptr, "http://host/"},
        {"http://host:80/x", "http", "host", 80, "/x", nullptr, "http://host/x"},
        // A '?' before the first '/' ends the host.
        {"http://host?x/y", "http", "host", 80, "/", "x/y", "http://host/?x/y"},
        {"http://:8080/x", "http", "", 8080, "/x", nullptr, "http://:8080/x"},
        {"http://h:65535/", "http", "h", 65535, "/", nullptr, "http://h:65535/"},
        {"http://h:0?q", "http", "h", 0, "/", "q", "http://h:0/?q"},
        // Only "http" itself has a host: the comparison is case-sensitive.
        {"HTTP://host:81/a", "HTTP", nullptr, 0, "host:81/a", nullptr, "HTTP://host:81/a"},
        {"virtual://fonts/arial.ttf", "virtual", nullptr, 0, "fonts/arial.ttf", nullptr,
         "virtual://fonts/arial.ttf"},
        {"://x/y", "unknown", nullptr, 0, "x/y", nullptr, "unknown://x/y"},
        {"C:\\WINDOWS\\Fonts\\arial.ttf", "file", nullptr, 0, "C:\\WINDOWS\\Fonts\\arial.ttf",
         nullptr, "file://C:\\WINDOWS\\Fonts\\arial.ttf"},
        {"./", "file", nullptr, 0, "./", nullptr, "file://./"},
        {"data/map2.png?x", "file", nullptr, 0, "data/map2.png?x", nullptr, "file://data/map2.png?x"},
        {"", "file", nullptr, 0, "", nullptr, "file://"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Url u(c.text);
        expect_fields(u.u, c.protocol, c.host, c.port, c.path, c.query);
        EXPECT_EQ(printed(u.u), c.printed);
    }
}

TEST(Url, BadPortsFailTheParseAndChangeNothing) {
    // Rejected ports: too many digits, a sign, trailing letters, 65536 (one above the largest
    // accepted), letters only, a leading space, and a second colon.
    const char* const texts[] = {"http://h:99999999999/x", "http://h:-1/x", "http://h:80abc/x",
                                 "http://h:65536", "http://h:abc/", "http://h:+80/", "http://h: 80/",
                                 "http://h:8080:1/"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        log_capture capture;
        Url u("http://before:81/p?q");
        EXPECT_EQ(u.u.parse(&u.u, text), 0);
        // The failed parse leaves every field as the earlier successful parse set it.
        expect_fields(u.u, "http", "before", 81, "/p", "q");
        ASSERT_EQ(capture.lines_of("QUIL_DEMOS_LIB_URL").size(), 1u);
        const captured_line line = capture.lines_of("QUIL_DEMOS_LIB_URL")[0];
        EXPECT_EQ(line.priority, LOG_WARNING);
        EXPECT_EQ(line.function, "url_set_location");
        // Only the start of the warning, "port '", is fixed here.
        EXPECT_EQ(line.text.rfind("port '", 0), 0u) << line.text;
    }
    // Relative parsing of an absolute http text fails the same way.
    log_capture capture;
    Url base("http://base/dir/");
    url u{};
    url_instantiate(&u);
    // An absolute http text goes through the same port check in parse_relative, so 70000 fails
    // there too.
    EXPECT_EQ(u.parse_relative(&u, &base.u, "http://h:70000/x"), 0);
    u.destroy(&u);
    object_retire(&u);
}

TEST(Url, ParseOfNullChangesNothing) {
    Url u("http://a/b");
    // Null text returns 0 and leaves the url as it was.
    EXPECT_EQ(u.u.parse(&u.u, nullptr), 0);
    expect_fields(u.u, "http", "a", 80, "/b", nullptr);
    // Parsing again replaces the fields; a non-http location drops host and port.
    EXPECT_EQ(u.u.parse(&u.u, "virtual://resources/x"), 1);
    expect_fields(u.u, "virtual", nullptr, 0, "resources/x", nullptr);
}

TEST(Url, ParseRelative) {
    Url base("http://h:81/dir/page.html?x");
    struct Case {
        const char* text;
        const char* host;
        const char* path;
        const char* query;
    };
    // The base path "/dir/page.html" keeps everything up to its last '/', which gives "/dir/" plus
    // "other.html". The base query is never carried over. Text starting with '/' replaces the
    // path, even after leading spaces, which stay in it, and spaces alone also replace it.
    const Case cases[] = {
        {"other.html", "h", "/dir/other.html", nullptr},
        {"sub/o.html?a=1", "h", "/dir/sub/o.html", "a=1"},
        {"/root.html?a=1", "h", "/root.html", "a=1"},
        {"  /spaced", "h", "  /spaced", nullptr},
        {"   ", "h", "   ", nullptr},
        {"hTTp://other/y", nullptr, "other/y", nullptr},  // absolute, but not an "http" url
        {"http://other/y", "other", "/y", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Url u;
        EXPECT_EQ(u.u.parse_relative(&u.u, &base.u, c.text), 1);
        EXPECT_EQ(text_or_null(u.u.host), text_or_null(c.host));
        EXPECT_EQ(text_or_null(u.u.path), text_or_null(c.path));
        EXPECT_EQ(text_or_null(u.u.query), text_or_null(c.query));
    }

    // A base path without '/' is kept whole.
    Url file("a.txt");
    Url joined;
    EXPECT_EQ(joined.u.parse_relative(&joined.u, &file.u, "b"), 1);
    // "a.txt" has no '/', so the whole base path is kept and "b" is added straight after it, which
    // gives "a.txtb".
    EXPECT_EQ(text_or_null(joined.u.path), "a.txtb");

    // No base: an absolute parse.
    Url plain;
    // A null base turns parse_relative into a plain parse, so "x/y" becomes a file url.
    EXPECT_EQ(plain.u.parse_relative(&plain.u, nullptr, "x/y"), 1);
    expect_fields(plain.u, "file", nullptr, 0, "x/y", nullptr);
}

TEST(Url, BaseWithoutPath) {
    Url base("http://h:81/dir/page.html?x");
    // A null text gives the base without path or query, which still prints.
    Url bare;
    EXPECT_EQ(bare.u.parse_relative(&bare.u, &base.u, nullptr), 1);
    expect_fields(bare.u, "http", "h", 81, nullptr, nullptr);
    EXPECT_EQ(printed(bare.u), "http://h:81");
    // Relative text against it has nothing to stand on.
    Url u;
    log_capture capture;
    // Relative text needs a base path to join to, so it fails, with one warning logged by
    // url_new2.
    EXPECT_EQ(u.u.parse_relative(&u.u, &bare.u, "rel"), 0);
    ASSERT_EQ(capture.count("QUIL_DEMOS_LIB_URL", LOG_WARNING,
                            "base path was NULL. construction failed."), 1u);
    EXPECT_EQ(capture.lines()[0].function, "url_new2");
    // Text starting with '/' needs no base path, so the same base succeeds.
    EXPECT_EQ(u.u.parse_relative(&u.u, &bare.u, "/abs"), 1);
    EXPECT_EQ(text_or_null(u.u.path), "/abs");
    // A url resolved against itself.
    EXPECT_EQ(u.u.parse_relative(&u.u, &u.u, "next"), 1);
    EXPECT_EQ(text_or_null(u.u.path), "/next");
    // A url never filled prints as a file url with nothing after "://".
    Url empty;
    EXPECT_EQ(printed(empty.u), "file://");
}

TEST(Url, CopySetAndDestroy) {
    Url source("http://host:8080/a?q");
    // A null destination makes url_copy allocate a new url, which the test later destroys and
    // retires.
    url* copy = url_copy(nullptr, &source.u);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->equal(copy, &source.u), 1);
    // The copy has its own string for the path, so destroying one url leaves the other's path in
    // place.
    EXPECT_NE(copy->path, source.u.path);  // copies, not shared strings
    // Copying onto itself keeps the url intact.
    EXPECT_EQ(copy->copy(copy, copy), copy);
    EXPECT_EQ(printed(*copy), "http://host:8080/a?q");
    // Copying onto an existing url replaces everything.
    Url other("virtual://x/y");
    EXPECT_EQ(url_copy(&other.u, &source.u), &other.u);
    EXPECT_EQ(printed(other.u), "http://host:8080/a?q");
    // The category is started and set to debug so the "src == NULL" messages are produced and can
    // be counted.
    log_initCategory(&log_category_QUIL_DEMOS_LIB_URL);
    log_setThreshold(&log_category_QUIL_DEMOS_LIB_URL, LOG_DEBUG);
    {
        log_capture capture;
        // A null source returns null whether or not a destination is given, and each call logs
        // once.
        EXPECT_EQ(url_copy(copy, nullptr), nullptr);
        EXPECT_EQ(url_copy(nullptr, nullptr), nullptr);
        ASSERT_EQ(capture.count("QUIL_DEMOS_LIB_URL", LOG_DEBUG, "src == NULL"), 2u);
        EXPECT_EQ(capture.lines()[0].function, "url_copy");
    }
    copy->destroy(copy);
    // destroy sets the string fields to null but leaves the port number as it was.
    expect_fields(*copy, nullptr, nullptr, 8080, nullptr, nullptr);
    object_retire(copy);

    Url set;
    EXPECT_EQ(set.u.set(&set.u, "http", "h", 99, "/p", nullptr), 1);
    EXPECT_EQ(printed(set.u), "http://h:99/p");
    // The url's own fields can be passed back into set; port 80 then drops out of the printed form
    // and "?q" is added.
    EXPECT_EQ(set.u.set(&set.u, set.u.protocol, set.u.host, 80, set.u.path, "q"), 1);
    EXPECT_EQ(printed(set.u), "http://h/p?q");
}

TEST(Url, EqualAndMatches) {
    Url a("http://Host/Dir/File"), b("HTTP://host/dir/file");
    // b was parsed with "HTTP" and so has no host; set gives it the same host, port and path as a.
    b.u.set(&b.u, "HTTP", "host", 80, "/dir/file", nullptr);
    // Protocol, host and path are compared without regard to letter case, while a different query
    // or port makes the urls unequal.
    EXPECT_EQ(a.u.equal(&a.u, &b.u), 1);  // letter case is ignored
    EXPECT_EQ(a.u.equal(&a.u, nullptr), 0);
    Url with_query("http://host/Dir/File?q");
    EXPECT_EQ(a.u.equal(&a.u, &with_query.u), 0);
    Url other_port("http://host:81/Dir/File");
    EXPECT_EQ(a.u.equal(&a.u, &other_port.u), 0);

    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // A url matches when its path continues below b's folder, the part of b's path up to its last
    // '/', on the same host. "/dir/sub/file" lies under "/dir/", but "/dir" does not.
    const Case cases[] = {
        {"http://h/dir/sub/file", "http://h/dir/x", 1},   // below b's folder
        {"http://h/dir/./file", "http://h/dir/x", 1},
        {"http://h/dir", "http://h/dir/x", 0},            // nothing follows the folder
        {"http://h/other/file", "http://h/dir/x", 0},
        {"http://h/a/b", "http://h/A/B", 1},
        {"http://h/a/b", "http://g/a/b", 0},
        {"http://h/a/b", "http://g/a/c", 0},
        {"nofolder", "other", 0},
        {"dir/file", "noslash", 1},                       // "/" stands for a missing folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
        Url x(c.a), y(c.b);
        EXPECT_EQ(x.u.matches(&x.u, &y.u), c.expected);
    }
    Url x("http://h/a");
    Url no_path;
    no_path.u.set(&no_path.u, "http", "h", 80, nullptr, nullptr);
    EXPECT_EQ(x.u.matches(&x.u, &no_path.u), 1);
    // A null url to match against gives 0.
    EXPECT_EQ(x.u.matches(&x.u, nullptr), 0);
}

}  // namespace
