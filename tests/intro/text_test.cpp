// ctest-labels: display
#include "intro/text.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "demos/freetype/ft_renderer.h"
#include "demos/lib/url.h"
#include "demos/lib/virtual_loader.h"
#include "demos/x-7/image.h"
#include "library/strings.h"
#include "tests/demos/system/framebuffer.h"
#include "tests/support/log_capture.h"

namespace {

// Window size in pixels. With the -1..1 projection of open_window, x maps to column (x + 1) * 400
// and one pixel of height is 2/600, about 0.0033333334 units, the factor the layout expectations
// use.
constexpr int width = 800;
constexpr int height = 600;

// The renderer and the host mapping are made once per process, so the cases that watch them
// being made run in a fresh process: this program again, running only the scenario named in
// QUIL_TEXT_SCENARIO, with `settings` in its environment; it writes its report to the pipe
// QUIL_TEXT_REPORT_FD names. "crashed" when the child did not exit normally.
using env_list = std::vector<std::pair<const char*, const char*>>;
std::string in_fresh_process(const char* scenario, const env_list& settings) {
    int out[2];
    if (pipe(out) != 0) return "no pipe";
    // freopen in the child closes stdout, which would flush the parent's buffered output a second
    // time; flushing every stream before fork prevents that.
    fflush(nullptr);
    pid_t child = fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        close(out[0]);
        setenv("QUIL_TEXT_SCENARIO", scenario, 1);
        setenv("QUIL_TEXT_REPORT_FD", std::to_string(out[1]).c_str(), 1);
        for (const auto& [name, value] : settings) {
            // A null value removes the variable, so the parent's setting cannot leak into the
            // child.
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        // The child's gtest output goes to /dev/null; only what it writes to the pipe becomes the
        // report.
        if (FILE* quiet = freopen("/dev/null", "w", stdout)) (void)quiet;
        // Re-runs this binary through the Linux /proc/self/exe path, filtered to the one
        // TextScenario test, which reads the two variables set above.
        execl("/proc/self/exe", "intro_text_test", "--gtest_filter=TextScenario.*", nullptr);
        // Reached only when exec fails; _exit skips the forked copy's exit handlers and stdio
        // flushing, and 127 makes the parent report a crash.
        _exit(127);
    }
    // Without this close, read would never see end of file, since a writer would stay open after
    // the child exits.
    close(out[1]);
    std::string text;
    char chunk[512];
    for (ssize_t n; (n = read(out[0], chunk, sizeof chunk)) > 0;) text.append(chunk, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A signal, a failed assertion in the child or a failed exec all turn the report into
    // "crashed: " plus whatever was read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "crashed: " + text;
    return text;
}

bool open_window() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (!SDL_SetVideoMode(width, height, 0, SDL_OPENGL)) return false;
    keep_gl_driver_loaded();
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return true;
}

// The box of the pixels brighter than the background, in window pixels, top row 0.
struct ink_box {
    // Starts inverted so the first ink pixel sets all four edges; right and bottom are inclusive.
    int left = width, right = -1, top = height, bottom = -1;
    long pixels = 0;
    bool empty() const { return pixels == 0; }
    // Adds 1 because right is inclusive: ink in columns 10 to 19 gives 15.0.
    double centre_x() const { return (left + right + 1) / 2.0; }
};
ink_box find_ink(const std::vector<uint32_t>& frame, uint32_t background) {
    ink_box box;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t p = frame[size_t(y) * width + x] & 0x00FFFFFFu;
            // Only the green byte is compared: a pixel is ink when its green exceeds the
            // background's by more than 64, so the blue of the background never counts.
            if (((p >> 8) & 0xFF) > ((background >> 8) & 0xFF) + 64) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
                ++box.pixels;
            }
        }
    return box;
}

std::vector<std::string> fonts_search_paths() {
    std::vector<std::string> paths;
    virtual_loader* loader = get_virtual_loader();
    search_path_iterator* it = loader->get_search_paths(loader, "fonts");
    if (!it) return paths;
    while (url* u = it->next(it)) paths.push_back(u->path ? u->path : "");
    object_retire(it);
    return paths;
}

// Width and height as the renderer measures them.
std::pair<int, int> measure(const char* text) {
    ft_renderer* r = intro_text_renderer();
    string s;
    s.header.mark = 0;
    string_instantiate(&s);
    s.set(&s, text);
    image e;
    e.header.mark = 0;
    image_instantiate(&e);
    // Only the width and height the renderer computes for the text are kept; both temporary
    // objects are retired before returning.
    r->compute_string_extent(r, &e, &s);
    std::pair<int, int> size{e.width, e.height};
    object_retire(&e);
    s.clear(&s);
    object_retire(&s);
    return size;
}

TEST(TextLayout, CanvasBaselineAndRasterPosition) {
    struct Case {
        int w, h;
        float x, y;
        int align;
        int canvas_w, canvas_h, baseline;
        float raster_x, raster_y, zoom;
    };
    // Canvas sides round up to a power of two (0 gives 2, 100 and 65 give 128), and raster_y lies
    // h pixels above y. Text starting left of -1 is clamped to the edge with its zoom shrunk to
    // 1/1.05; an unknown alignment acts as 0.
    const Case cases[] = {
        {0, 64, 0.5f, 0.25f, 0, 2, 64, 51, 0.5f, 0.25f + 64 * 0.0033333334f, 1},  // empty text
        {0, 0, 0, 0, 0, 2, 2, 0, 0, 0, 1},                                      // no face
        {100, 64, 0, 0, 2, 128, 64, 51, -0.125f, 64 * 0.0033333334f, 1},
        {100, 64, 0, 0, 1, 128, 64, 51, 0.25f, 64 * 0.0033333334f, 1},
        {100, 64, -1.05f, 0, 0, 128, 64, 51, -1, 64 * 0.0033333334f, 1 / 1.05f},
        {128, 65, -1.0f, 0, 0, 128, 128, 52, -1, 65 * 0.0033333334f, 1},  // at the edge: 1
        {100, 64, 0.3f, 0, 7, 128, 64, 51, 0.3f, 64 * 0.0033333334f, 1},  // unknown: as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.x << " align " << c.align);
        intro_text_layout l = intro_layout_text(c.w, c.h, c.x, c.y, c.align);
        EXPECT_EQ(l.canvas_width, c.canvas_w);
        EXPECT_EQ(l.canvas_height, c.canvas_h);
        EXPECT_EQ(l.baseline, c.baseline);
        EXPECT_FLOAT_EQ(l.raster_x, c.raster_x);
        EXPECT_FLOAT_EQ(l.raster_y, c.raster_y);
        EXPECT_NEAR(l.zoom, c.zoom, 1e-6);
    }
    EXPECT_NEAR(intro_layout_text(100, 64, -1.05f, 0, 0).zoom, 0.952, 0.001);
    // A width this large yields canvas width 0.
    EXPECT_EQ(intro_layout_text(2000000000, 64, 0, 0, 0).canvas_width, 0);  // too wide for any canvas
}

TEST(TextNumbers, TwoDecimalsOrAWord) {
    struct Case { double v; const char* text; int align; };
    // Up to 100, values print rounded to two decimals and left aligned: 99.999 gives 100.00, 0.004
    // gives 0.00, and -0.0 has no sign. Above 100 or NaN gives "cheater!", negatives give "<...>",
    // both centred.
    const Case cases[] = {
        {99.999, "100.00", INTRO_TEXT_LEFT},   {100.0, "100.00", INTRO_TEXT_LEFT},
        {100.0001, "cheater!", INTRO_TEXT_CENTRE}, {NAN, "cheater!", INTRO_TEXT_CENTRE},
        {-0.5, "<...>", INTRO_TEXT_CENTRE},    {0.0, "0.00", INTRO_TEXT_LEFT},
        {5.5, "5.50", INTRO_TEXT_LEFT},        {33.333, "33.33", INTRO_TEXT_LEFT},
        {-0.0, "0.00", INTRO_TEXT_LEFT},       {0.004, "0.00", INTRO_TEXT_LEFT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        // Starts at -1 so the check proves the alignment was written.
        int align = -1;
        EXPECT_EQ(intro_number_text(c.v, &align), c.text);
        EXPECT_EQ(align, c.align);
    }
}

// What each scenario reports, run in its own process (see in_fresh_process).
std::string run_scenario(const std::string& name) {
    if (name == "settings") {
        // Five '|'-joined values: the Windows fonts folder with WINDIR unset, then set; the fonts
        // folder and preferred face path from the two QUIL variables; and the fonts folder once
        // QUIL_FONTS_DIR is empty.
        std::string r = intro_windows_fonts_dir() + "|";
        setenv("WINDIR", "D:/OS", 1);
        r += intro_windows_fonts_dir() + "|";
        setenv("QUIL_FONTS_DIR", "/opt/faces", 1);  // a separator is added
        setenv("QUIL_DIN_DIR", "/srv/din/", 1);
        r += intro_fonts_dir() + "|" + intro_preferred_face_path() + "|";
        setenv("QUIL_FONTS_DIR", "", 1);  // empty means the default
        return r + intro_fonts_dir();
    }
    if (name == "made once") {
        log_capture capture;
        ft_renderer* r = intro_text_renderer();
        if (!r) return "no renderer";
        // Every later call must return the same pointer.
        for (int i = 0; i < 5; ++i)
            if (intro_text_renderer() != r) return "a second renderer";
        std::string out = std::to_string(r->pixel_size) + " " + std::to_string(r->colour) + " " +
                          std::to_string(r->face_count) + " " + std::to_string(r->current_font) + " ";
        for (const std::string& p : fonts_search_paths()) out += p + ";";
        return out + " " + std::to_string(capture.size());
    }
    if (name == "missing preferred face") {
        log_capture capture;
        ft_renderer* r = intro_text_renderer();
        std::string out = r ? std::to_string(r->face_count) + " " + std::to_string(r->current_font)
                            : std::string("no renderer");
        for (const captured_line& l : capture.lines())
            out += "\n" + std::to_string(l.priority) + " " + l.category + " " + l.text;
        return out;
    }
    if (name == "no faces") {
        log_capture capture;  // keeps the expected complaints off the console
        if (!open_window()) return "no window";
        glClearColor(0, 0, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // No face can load; the report gives ink pixels, face count, search path count and how
        // often the default-font error was logged.
        intro_draw_text("QM.3519", 0, 0, INTRO_TEXT_CENTRE);
        intro_draw_number(0, 0.5f, 12.5);
        intro_draw_text("", 0, 0, INTRO_TEXT_LEFT);
        ink_box ink = find_ink(read_framebuffer(width, height), 0x000080);
        ft_renderer* r = intro_text_renderer();
        std::string out = std::to_string(ink.pixels) + " " +
                          (r ? std::to_string(r->face_count) : "-") + " " +
                          std::to_string(fonts_search_paths().size()) + " " +
                          std::to_string(capture.count("QUIL_DEMOS_FREETYPE_FT_RENDERER",
                                                       LOG_ERROR, "couldn't load default font."));
        // The window belongs to this child only and is closed before reporting.
        SDL_Quit();
        return out;
    }
    return "unknown scenario " + name;
}

TEST(TextScenario, RunsOnlyInAChildProcess) {
    const char* name = std::getenv("QUIL_TEXT_SCENARIO");
    const char* fd = std::getenv("QUIL_TEXT_REPORT_FD");
    if (!name || !fd) return;  // the tests below start it in children of their own
    std::string report = run_scenario(name);
    // A short write fails the assertion, so the child exits non-zero and the parent reports a
    // crash.
    ASSERT_EQ(write(std::atoi(fd), report.data(), report.size()), ssize_t(report.size()));
}

// Each null unsets its variable in the child, leaving only the built-in defaults.
const env_list default_settings = {
    {"QUIL_FONTS_DIR", nullptr}, {"QUIL_DIN_DIR", nullptr}, {"WINDIR", nullptr}};

// Drops the first four fields of the settings report, all fixed by the scenario itself, leaving
// the folder used when QUIL_FONTS_DIR is empty.
std::string default_fonts_dir() {
    return in_fresh_process("settings", default_settings).substr(
        std::string("C:/WINDOWS\\Fonts\\|D:/OS\\Fonts\\|/opt/faces/|/srv/din/dat/din.ttf|").size());
}

TEST(TextSettings, FoldersFromTheEnvironment) {
    std::string report = in_fresh_process("settings", default_settings);
    // Up to the last '|': /opt/faces gains a trailing '/', and the preferred face is QUIL_DIN_DIR
    // plus dat/din.ttf.
    EXPECT_EQ(report.substr(0, report.rfind('|') + 1),
              "C:/WINDOWS\\Fonts\\|D:/OS\\Fonts\\|/opt/faces/|/srv/din/dat/din.ttf|");
    // The default is the build's folder of faces.
    EXPECT_NE(report.find("/fonts/", report.rfind('|')), std::string::npos) << report;
}

TEST(TextRenderer, MadeOnceWithTheFontsHostMappedOnce) {
    // Both faces load, the preferred one is selected, nothing is logged, and the host lists the
    // setting's folder first and the Windows folder second, once.
    EXPECT_EQ(in_fresh_process("made once", default_settings),
              "64 4294967295 2 2 " + default_fonts_dir() + ";C:/WINDOWS\\Fonts\\; 0");
}

TEST(TextRenderer, MissingPreferredFaceGivesTwoWarningsAndTheDefaultFace) {
    // With QUIL_DIN_DIR pointing nowhere, one face loads and is current as font 1; the stream
    // layer and the renderer each warn at priority 5.
    EXPECT_EQ(in_fresh_process("missing preferred face",
                               {{"QUIL_FONTS_DIR", nullptr}, {"QUIL_DIN_DIR", "/nonexistent/"}}),
              "1 1\n"
              "5 QUIL_LIBRARY_STDIO_STREAM file '/nonexistent/dat/din.ttf' not found\n"
              "5 QUIL_DEMOS_FREETYPE_FT_RENDERER stream was null.");
}

TEST(TextWithoutFaces, DrawsNothingAndDoesNotCrash) {
    // No ink, no faces, two search paths and the default-font error logged once.
    EXPECT_EQ(in_fresh_process("no faces", {{"QUIL_FONTS_DIR", "/nonexistent/"},
                                            {"QUIL_DIN_DIR", "/nonexistent/"},
                                            {"WINDIR", "/nonexistent"}}),
              "0 0 2 1");
}

// Drawing with the window of this process.
class TextOnScreen : public ::testing::Test {
  protected:
    // One window serves the whole suite; if it cannot open, every test in it fails with SDL's
    // message.
    static void SetUpTestSuite() { ASSERT_TRUE(open_window()) << SDL_GetError(); }
    static void TearDownTestSuite() { SDL_Quit(); }
    void SetUp() override {
        // Dark blue reads back as 0x000080, the background find_ink is given; its green byte is
        // zero.
        glClearColor(0, 0, 0.5f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
};

TEST_F(TextOnScreen, CentredTextIsCentredOnTheWindow) {
    intro_draw_text("QM.3519", 0, 0, INTRO_TEXT_CENTRE);
    std::vector<uint32_t> frame = read_framebuffer(width, height);
    ink_box ink = find_ink(frame, 0x000080);
    ASSERT_FALSE(ink.empty());
    EXPECT_NEAR(ink.centre_x(), width / 2.0, 2.0);
    auto [w, h] = measure("QM.3519");
    EXPECT_EQ(h, 64);
    EXPECT_NEAR(ink.right - ink.left + 1, w, 8);  // the ink spans the advances, bearings aside
    // The canvas hangs from 64 pixels above the centre; the baseline is its row 51.
    EXPECT_GE(ink.top, height / 2 - 64);
    EXPECT_LE(ink.bottom, height / 2 - 1);
    EXPECT_NEAR(ink.bottom, height / 2 - 64 + 51, 14);  // the Q's tail reaches below the baseline
    // Text is white over the untouched background.
    EXPECT_EQ(frame[size_t(height / 2 - 64 + 40) * width + ink.left + (ink.right - ink.left) / 2 - 200] , 0xFF000080u);
    uint32_t brightest = 0;
    for (uint32_t p : frame) brightest = std::max(brightest, p & 0x00FFFFFFu);
    EXPECT_EQ(brightest, 0x00FFFFFFu);
}

TEST_F(TextOnScreen, LeavesBlendingAndDepthOffAndTheZoomSet) {
    // Enabled first so the check shows that drawing turns it off.
    glEnable(GL_DEPTH_TEST);
    intro_draw_text("x", -1.05f, 0.5f, INTRO_TEXT_LEFT);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    GLfloat zoom_x = 0, zoom_y = 0, raster[4] = {};
    glGetFloatv(GL_ZOOM_X, &zoom_x);
    glGetFloatv(GL_ZOOM_Y, &zoom_y);
    glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
    EXPECT_NEAR(zoom_x, 1 / 1.05f, 1e-6);
    EXPECT_NEAR(zoom_y, -1 / 1.05f, 1e-6);
    EXPECT_NEAR(raster[0], 0, 0.01);  // the window's left edge
    // Window y is (y + 1) * 300, so 64 pixels above 0.5 is about 514.
    EXPECT_NEAR(raster[1], (0.5f + 64 * 0.0033333334f + 1) * 300, 0.01);  // 64 pixels above y
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextOnScreen, NumbersAndWordsDrawWhereTheirAlignmentSays) {
    // A number starts at x; a word is centred on it.
    struct Case { double v; float x; bool centred; };
    const Case cases[] = {{42.0, -0.5f, false}, {150.0, 0.25f, true}, {-3.0, -0.25f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        glClear(GL_COLOR_BUFFER_BIT);
        intro_draw_number(c.x, 0, c.v);
        ink_box ink = find_ink(read_framebuffer(width, height), 0x000080);
        ASSERT_FALSE(ink.empty());
        // -0.5, 0.25 and -0.25 give columns 200, 500 and 300.
        double x_pixel = (c.x + 1) * width / 2;
        if (c.centred)  // the ink's bearings shift it a little off the advances' centre
            EXPECT_NEAR(ink.centre_x(), x_pixel, 5);
        else
            EXPECT_NEAR(ink.left, x_pixel, 6);
    }
}

}  // namespace
