#include "demos/lib/virtual_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "demos/lib/resource_loaders.h"
#include "demos/lib/url.h"
#include "demos/lib/url_open.h"
#include "library/stream.h"
#include "tests/support/log_capture.h"

// Declared here so tests can start this category and raise its threshold to show trace messages.
extern log_category log_category_QUIL_DEMOS_LIB_VIRTUAL_LOADER;

namespace {

url* file_url(const char* location) {
    url* u = url_instantiate(nullptr);
    // A file url whose path is the location text exactly as given, backslashes included.
    u->set_location(u, "file", location);
    return u;
}

void retire_url(url* u) {
    u->destroy(u);
    object_retire(u);
}

std::string printed(const url* u) {
    // to_string returns heap text, which is copied into the result and then freed.
    char* text = u->to_string(u);
    std::string result = text;
    free(text);
    return result;
}

// Reads a whole stream opened by url text; "(none)" when it does not open.
std::string read_url(const char* text) {
    stream* s = quil_demos_lib_url_open(text, "rb");
    if (!s) return "(none)";
    char buffer[64] = {};
    // Reading one byte fewer than the buffer holds keeps a terminating zero, so the buffer can be
    // returned as text.
    s->read(buffer, 1, sizeof buffer - 1, s);
    s->close(s);
    object_retire(s);
    return buffer;
}

// A scratch folder with files in it, removed afterwards.
struct Folder {
    std::string path;
    std::vector<std::string> made;
    Folder() {
        char name[] = "/tmp/quil-vhost-XXXXXX";
        path = mkdtemp(name);
    }
    std::string write(const std::string& relative, const char* content) {
        std::string full = path + "/" + relative;
        // Creates each folder between the scratch folder and the file; the search starts after the
        // scratch path so the scratch folder itself is skipped. Each created path is recorded so
        // it can be removed later.
        for (size_t at = full.find('/', path.size() + 1); at != std::string::npos;
             at = full.find('/', at + 1)) {
            mkdir(full.substr(0, at).c_str(), 0700);
            made.push_back(full.substr(0, at));
        }
        FILE* f = fopen(full.c_str(), "wb");
        fputs(content, f);
        fclose(f);
        made.push_back(full);
        return full;
    }
    ~Folder() {
        // Paths are removed in reverse order of creation, so files go before the folders that hold
        // them, and the folders are empty when removed.
        for (auto it = made.rbegin(); it != made.rend(); ++it) remove(it->c_str());
        remove(path.c_str());
    }
};

TEST(VirtualLoader, ResourcesHostSearchesTheWorkingDirectory) {
    Folder folder;
    folder.write("sub/x.txt", "resource");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.path.c_str()), 0);
    std::string result = read_url("virtual://resources/sub/x.txt");
    std::string missing = read_url("virtual://resources/sub/none.txt");
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(result, "resource");
    EXPECT_EQ(missing, "(none)");

    virtual_loader* loader = get_virtual_loader();
    search_path_iterator* it = loader->get_search_paths(loader, "resources");
    ASSERT_NE(it, nullptr);
    url* first = it->next(it);
    ASSERT_NE(first, nullptr);
    // The "resources" host has exactly one search path, the current directory.
    EXPECT_EQ(printed(first), "file://./");
    EXPECT_EQ(it->next(it), nullptr);
    object_retire(it);
}

TEST(VirtualLoader, SearchPathsAreTriedInOrder) {
    Folder a, b;
    b.write("f.txt", "from b");
    b.write("g.txt", "g from b");
    a.write("g.txt", "g from a");
    virtual_loader* loader = get_virtual_loader();
    // a is added before b, so a is tried first. f.txt exists only in b and is found there, while
    // g.txt is found in a before b is reached.
    for (Folder* f : {&a, &b}) {
        url* u = file_url((f->path + "/").c_str());
        loader->add_search_path(loader, "two", u);
        // The loader keeps its own copy of the url, so it can be retired at once and the reads
        // below still succeed.
        retire_url(u);
    }
    EXPECT_EQ(read_url("virtual://two/f.txt"), "from b");
    EXPECT_EQ(read_url("virtual://two/g.txt"), "g from a");
    EXPECT_EQ(read_url("virtual://two/none"), "(none)");
    // A null url clears the host's whole search list.
    loader->set_url(loader, "two", nullptr);
    EXPECT_EQ(read_url("virtual://two/f.txt"), "(none)");
}

TEST(VirtualLoader, SingleUrlAndListReplaceEachOther) {
    // A private loader that the process-wide one never sees; its hosts are destroyed and the
    // loader retired at the end.
    virtual_loader own{};
    virtual_loader_instantiate(&own);
    url* one = file_url("/one/");
    url* two = file_url("/two/");
    own.set_url(&own, "h", one);
    // get_url returns a new copy, not the url that was stored, so the caller retires it.
    url* got = own.get_url(&own, "h");
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(printed(got), "file:///one/");
    EXPECT_NE(got, one);
    retire_url(got);
    // A host holding a single url has no search paths to iterate.
    EXPECT_EQ(own.get_search_paths(&own, "h"), nullptr);

    own.add_search_path(&own, "h", two);  // the single url becomes a list of one
    EXPECT_EQ(own.get_url(&own, "h"), nullptr);
    search_path_iterator* it = own.get_search_paths(&own, "h");
    ASSERT_NE(it, nullptr);
    url* first = it->next(it);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(printed(first), "file:///two/");
    EXPECT_EQ(it->next(it), nullptr);
    EXPECT_EQ(it->release(it), 1);
    object_retire(it);  // releasing twice is harmless

    own.set_url(&own, "h", one);  // and back: the list is dropped
    EXPECT_EQ(own.get_search_paths(&own, "h"), nullptr);
    got = own.get_url(&own, "h");
    EXPECT_EQ(printed(got), "file:///one/");
    retire_url(got);
    own.set_url(&own, "h", nullptr);
    EXPECT_EQ(own.get_url(&own, "h"), nullptr);
    // Adding a null url to a cleared host leaves it with neither a url nor a list.
    own.add_search_path(&own, "h", nullptr);
    EXPECT_EQ(own.get_search_paths(&own, "h"), nullptr);
    EXPECT_EQ(own.get_url(&own, "unknown"), nullptr);
    retire_url(one);
    retire_url(two);
    own.hosts.destroy(&own.hosts);
    object_retire(&own);
}

TEST(VirtualLoader, HostTextNeedNotOutliveTheCall) {
    Folder folder;
    folder.write("x", "kept");
    virtual_loader* loader = get_virtual_loader();
    {
        std::string host = "temporary-host";
        url* u = file_url((folder.path + "/").c_str());
        loader->set_url(loader, host.c_str(), u);
        retire_url(u);
        // The caller's text is overwritten after set_url, yet the lookup below still finds the
        // host, so the loader kept its own copy of the name.
        host.assign(host.size(), '#');
    }
    EXPECT_EQ(read_url("virtual://temporary-host/x"), "kept");
    loader->set_url(loader, "temporary-host", nullptr);
}

TEST(VirtualLoader, MalformedLocations) {
    log_capture capture;
    // Each malformed text returns "(none)" and logs one line from virtual_url_open; only a missing
    // host is an error-level line without a host name.
    EXPECT_EQ(read_url("virtual://resources"), "(none)");     // no path
    EXPECT_EQ(read_url("virtual:///x"), "(none)");            // no host
    EXPECT_EQ(read_url("virtual://nowhere/x"), "(none)");     // unknown host
    EXPECT_EQ(virtual_url_open(nullptr, "rb"), nullptr);
    const char* category = "QUIL_DEMOS_LIB_VIRTUAL_LOADER";
    EXPECT_EQ(capture.count(category, LOG_ERROR, "no path specified for virtual host 'resources'"),
              1u);
    EXPECT_EQ(capture.count(category, LOG_ERROR, "virtual host not specified."), 1u);
    EXPECT_EQ(capture.count(category, LOG_WARNING, "didn't find local url 'x' for host: 'nowhere'"),
              1u);
    // Exactly three lines were logged, so the call with a null location added none.
    ASSERT_EQ(capture.size(), 3u);
    for (const auto& line : capture.lines()) EXPECT_EQ(line.function, "virtual_url_open");
}

TEST(VirtualLoader, SingleUrlWithAHostIsJoinedAndOpenedByItsProtocol) {
    url* web = url_instantiate(nullptr);
    web->parse(web, "http://example:81/base/");
    virtual_loader* loader = get_virtual_loader();
    loader->set_url(loader, "web", web);
    retire_url(web);
    log_initCategory(&log_category_QUIL_DEMOS_LIB_VIRTUAL_LOADER);
    log_setThreshold(&log_category_QUIL_DEMOS_LIB_VIRTUAL_LOADER, LOG_TRACE);
    log_capture capture;
    // The joined url is opened through its own protocol, and no "http" entry is registered, so the
    // open fails in url_open.
    EXPECT_EQ(read_url("virtual://web/page.html"), "(none)");  // nothing opens "http"
    EXPECT_EQ(capture.count("QUIL_DEMOS_LIB_VIRTUAL_LOADER", LOG_TRACE,
                            "url got: 'http://example:81/base/page.html' for path 'page.html'"),
              1u);
    EXPECT_EQ(capture.count("QUIL_DEMOS_LIB_URL_OPEN", LOG_ERROR, "protocol 'http' not supported."),
              1u);
    loader->set_url(loader, "web", nullptr);
}

TEST(VirtualLoader, WindowsFontsFolderThroughTheFileProtocol) {
    // The fonts host as a Windows folder text; drive C stands for a scratch folder here.
    Folder drive;
    drive.write("WINDOWS/Fonts/arial.ttf", "face");
    // Drive C now maps to the scratch folder, so the fonts url reaches the file written above.
    file_url_set_drive_root('C', drive.path.c_str());
    url* fonts = file_url("C:/WINDOWS\\Fonts\\");
    virtual_loader* loader = get_virtual_loader();
    log_initCategory(&log_category_QUIL_DEMOS_LIB_VIRTUAL_LOADER);
    log_setThreshold(&log_category_QUIL_DEMOS_LIB_VIRTUAL_LOADER, LOG_TRACE);
    log_capture capture;
    loader->add_search_path(loader, "fonts", fonts);
    retire_url(fonts);
    EXPECT_EQ(read_url("virtual://fonts/arial.ttf"), "face");
    const char* category = "QUIL_DEMOS_LIB_VIRTUAL_LOADER";
    EXPECT_EQ(capture.count(category, LOG_TRACE,
                            "vhost: fonts now points to: file (null) C:/WINDOWS\\Fonts\\"),
              1u);
    EXPECT_EQ(capture.count(category, LOG_TRACE,
                            "url got: 'file://C:/WINDOWS\\Fonts\\arial.ttf' for path 'arial.ttf'"),
              1u);
    loader->set_url(loader, "fonts", nullptr);
    // The drive mapping is removed so later tests see the default drive handling.
    file_url_set_drive_root('C', nullptr);
}

}  // namespace
