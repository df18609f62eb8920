// An in-memory framebuffer system for tests and benchmarks: it takes the place of the real
// display, can refuse any step, reports whatever pixel format it is told, keeps its back
// buffer in plain memory (rows padded as asked) and records the steps it was asked for.
// Native events given to it reach the window it took, as the real system's would.
#pragma once

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "demos/system/ddwin-win32/framebuffer.h"

// A framebuffer_system itself: pass it where one is wanted.
struct memory_framebuffer : framebuffer_system {
    // What to refuse.
    bool refuse_create = false;
    bool refuse_cooperative_level = false;
    std::set<int> refused_depths;
    std::set<int> refused_chains;  // numbers of back buffers
    bool refuse_back_buffer = false;
    bool refuse_lock = false;
    // The format reported; by default the usual RGB format of the depth that was set.
    bool report_format = false;
    framebuffer_pixel_format format = {};
    int row_padding = 0;  // bytes after each row of the back buffer

    // What was asked, step names in order ("create", "exclusive", "mode 32", "chain 2", ...).
    std::vector<std::string> steps;
    int width = 0, height = 0, bits = 0, back_buffers = 0, pitch = 0;
    std::vector<uint8_t> memory;  // the back buffer, pitch × height bytes, 0xEE at first
    int locks = 0, flips = 0;
    bool locked = false;
    win32::HWND window = nullptr;
    std::deque<SDL_Event> events;  // native events for the window, handed out in order
};

// A new system that accepts everything; delete it when done.
memory_framebuffer* memory_framebuffer_make();
