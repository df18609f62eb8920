// The software-framebuffer window: open, update, close and the window procedure.
#include "demos/system/ddwin-win32/ddraw-window.h"

#include <string>

#include "demos/system/ddwin-win32/ddraw-events.h"
#include "demos/system/main-win32.h"

using namespace win32;

namespace {

// Each flag records one step that open completed, so close undoes only those steps and open can
// stop at any failure without cleaning up itself.
ddraw_window_state state = {};
// Kept between open and close because the window class is registered and later unregistered under
// this string's characters.
std::string class_name;
// Set by ddraw_window_use_framebuffer and read only at open, so a change takes effect at the next
// open.
framebuffer_system* chosen_system = nullptr;

// Where DirectDraw would be loaded from a library, the framebuffer system is chosen.
framebuffer_system* load_framebuffer_system() {
    // With no system chosen, the SDL system is taken; sdl_framebuffer_system returns the address
    // of a static, so the result is not null then.
    return chosen_system ? chosen_system : sdl_framebuffer_system();
}

}  // namespace

void ddraw_window_use_framebuffer(framebuffer_system* system) { chosen_system = system; }
const ddraw_window_state* ddraw_window_get_state() { return &state; }

int ddraw_window_open(const char* title, int width, int height) {
    // One window per process: whatever an earlier open left goes first.
    if (state.library || state.window) ddraw_window_close();
    if (!title) title = "";
    state.width = width;
    state.height = height;

    // The steps run in a fixed order: connect, create the window, take it for exclusive use (which
    // needs the window), then the display mode, the chain, the back buffer and the format.
    state.library = load_framebuffer_system();
    if (!state.library) return 0;
    framebuffer_system* fb = state.library;
    if (!fb->create(fb)) return 0;
    state.device = true;

    class_name = title;
    // ddraw_window_proc is the class's procedure, so every dispatched message of the window
    // reaches the listener and then the switch below.
    const WNDCLASSA window_class = {0, ddraw_window_proc, class_name.c_str()};
    if (!RegisterClassA(&window_class)) return 0;
    state.window_class = true;
    state.window = CreateWindowExA(0, class_name.c_str(), title, WS_POPUP | WS_SYSMENU, 0, 0, 0, 0);
    if (!state.window) return 0;
    if (!fb->set_cooperative_level(fb, state.window, 1)) return 0;

    // Depths are tried from deepest and the first one accepted wins; for example, on a 16-bit
    // screen the SDL system refuses 32 and 24 and accepts 16.
    if (!fb->set_display_mode(fb, width, height, 32) && !fb->set_display_mode(fb, width, height, 24) &&
        !fb->set_display_mode(fb, width, height, 16))
        return 0;
    // Two back buffers are tried first, then one; the SDL system refuses 2, so it always ends with
    // 1.
    if (!fb->create_flipping_chain(fb, 2) && !fb->create_flipping_chain(fb, 1)) return 0;
    state.primary = true;
    if (!fb->get_back_buffer(fb)) return 0;
    state.back = true;

    framebuffer_pixel_format format = {};
    // A palette format fails here, and an RGB format whose masks match no converter fails at the
    // next check.
    if (!fb->get_pixel_format(fb, &format) || !format.rgb) return 0;
    state.converter = request_pixel_converter(format.bits_per_pixel, format.red_mask, format.green_mask,
                                              format.blue_mask);
    if (!state.converter) return 0;

    // The screen saver stays off while the window is open; close switches it back on.
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 0, nullptr, 0);
    return 1;
}

int ddraw_window_update(const void* frame) {
    if (!state.window) return 0;
    HWND hwnd = state.window;
    MSG msg;
    // Messages are pumped before drawing because handling them may change state.active or end the
    // process on Escape or close.
    while (PeekMessageA(&msg, hwnd, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // active is 0 until the first WM_ACTIVATEAPP says otherwise; while inactive nothing is drawn,
    // yet 1 is returned.
    if (!state.active) {
        Sleep(1);
        return 1;
    }
    framebuffer_system* fb = state.library;
    if (!state.back || !state.converter || !frame) return 0;
    fb->restore(fb);
    uint8_t* pixels = nullptr;
    int pitch = 0;
    if (!fb->lock(fb, &pixels, &pitch)) return 0;
    const uint32_t* source = static_cast<const uint32_t*>(frame);
    // Source rows are width pixels apart, destination rows pitch bytes apart; at width 640 and 16
    // bits with pitch 1288, each row writes 1280 bytes and skips 8.
    for (int y = 0; y < state.height; ++y) {
        state.converter(source + size_t(y) * size_t(state.width), pixels + size_t(y) * size_t(pitch),
                        state.width);
    }
    fb->unlock(fb);
    // The buffer is unlocked before the flip shows it.
    fb->flip(fb);
    Sleep(0);
    return 1;
}

// Each release is guarded by its flag, so close works after a partial open and again after a
// close.
void ddraw_window_close() {
    framebuffer_system* fb = state.library;
    if (state.primary) {
        fb->release_chain(fb);
        state.primary = false;
        state.back = false;
    }
    if (state.device) {
        fb->restore_display_mode(fb);
        fb->set_cooperative_level(fb, state.window, 0);
        fb->release(fb);
        state.device = false;
    }
    // The window goes only after the cooperative level was given back, which detaches its native
    // events.
    DestroyWindow(state.window);
    state.window = nullptr;
    if (state.window_class) {
        UnregisterClassA(class_name.c_str());
        state.window_class = false;
    }
    state.library = nullptr;
    state.converter = nullptr;
    state.active = 0;
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, 1, nullptr, 0);
}

LRESULT ddraw_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // The listener sees every message first, including those that end the process.
    if (ddraw_event_listener* listener = existing_ddraw_event_listener()) {
        listener->accept(listener, message, wparam, lparam);
    }
    switch (message) {
    case WM_ACTIVATEAPP:
        state.active = wparam;
        return 0;
    case WM_SETCURSOR:
        SetCursor(nullptr);  // no pointer over the window
        return 0;
    case WM_KEYDOWN:
        // Only the low byte of wparam is compared with the Escape key code.
        if ((wparam & 0xFF) != VK_ESCAPE) return 0;  // other keys are swallowed
        [[fallthrough]];
    case WM_CLOSE:
        ddraw_window_close();
        ddwin_cleanup_callback();
        // ExitProcess does not return, so this case never reaches default.
        ExitProcess(0);
    default:
        return DefWindowProcA(hwnd, message, wparam, lparam);
    }
}
