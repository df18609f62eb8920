// In-memory framebuffer: every step recorded, each refusable.
#include "demos/system/ddwin-win32/memory_framebuffer.h"

namespace {

// The cast holds because memory_framebuffer derives from framebuffer_system.
memory_framebuffer* as_memory(framebuffer_system* self) { return static_cast<memory_framebuffer*>(self); }

// Attached to the window while it is exclusive: queued events come out oldest first, and 0 means
// the queue is empty, so a test fills events before pumping.
int next_event(void* context, SDL_Event* e) {
    memory_framebuffer* self = static_cast<memory_framebuffer*>(context);
    if (self->events.empty()) return 0;
    *e = self->events.front();
    self->events.pop_front();
    return 1;
}

int mem_create(framebuffer_system* base) {
    memory_framebuffer* self = as_memory(base);
    // Each operation records its step before deciding, so refused steps appear in steps too.
    self->steps.push_back("create");
    return self->refuse_create ? 0 : 1;
}

int mem_set_cooperative_level(framebuffer_system* base, win32::HWND window, int exclusive) {
    memory_framebuffer* self = as_memory(base);
    self->steps.push_back(exclusive ? "exclusive" : "normal");
    // Giving the window back detaches the event source and is never refused.
    if (!exclusive) {
        if (window) win32::attach_native_events(window, nullptr, nullptr);
        self->window = nullptr;
        return 1;
    }
    if (self->refuse_cooperative_level || !window) return 0;
    self->window = window;
    win32::attach_native_events(window, next_event, self);
    return 1;
}

int mem_set_display_mode(framebuffer_system* base, int width, int height, int bits) {
    memory_framebuffer* self = as_memory(base);
    self->steps.push_back("mode " + std::to_string(bits));
    // Only listed depths are refused, so by default the first depth tried wins.
    if (self->refused_depths.count(bits)) return 0;
    self->width = width, self->height = height, self->bits = bits;
    return 1;
}

int mem_create_flipping_chain(framebuffer_system* base, int back_buffers) {
    memory_framebuffer* self = as_memory(base);
    self->steps.push_back("chain " + std::to_string(back_buffers));
    // A chain needs a depth set first; with bits still 0 it is refused.
    if (self->refused_chains.count(back_buffers) || !self->bits) return 0;
    self->back_buffers = back_buffers;
    const int bits = self->report_format ? self->format.bits_per_pixel : self->bits;
    // Bytes per pixel are rounded up, then padding is added; width 3 at 24 bits with row_padding 2
    // gives 3 × 3 + 2 = 11 bytes per row.
    self->pitch = self->width * ((bits + 7) / 8) + self->row_padding;
    // Each chain reallocates the buffer and fills it with 0xEE, so bytes the converter never wrote
    // (such as padding) stay recognisable.
    self->memory.assign(size_t(self->pitch) * size_t(self->height), 0xEE);
    return 1;
}

int mem_get_back_buffer(framebuffer_system* base) {
    memory_framebuffer* self = as_memory(base);
    self->steps.push_back("back buffer");
    // Until a chain has made memory there is no back buffer.
    return self->refuse_back_buffer || self->memory.empty() ? 0 : 1;
}

int mem_get_pixel_format(framebuffer_system* base, framebuffer_pixel_format* format) {
    memory_framebuffer* self = as_memory(base);
    self->steps.push_back("pixel format");
    // By default 16 bits reports 565 RGB masks and any other depth 8-bit-per-channel RGB masks,
    // which match the first 32-bit and 24-bit converter entries.
    if (self->report_format) {
        *format = self->format;
    } else if (self->bits == 16) {
        *format = {1, 16, 0xF800, 0x7E0, 0x1F};
    } else {
        *format = {1, self->bits, 0xFF0000, 0xFF00, 0xFF};
    }
    return 1;
}

void mem_restore(framebuffer_system* base) { as_memory(base)->steps.push_back("restore"); }

int mem_lock(framebuffer_system* base, uint8_t** pixels, int* pitch) {
    memory_framebuffer* self = as_memory(base);
    self->steps.push_back("lock");
    if (self->refuse_lock || self->memory.empty()) return 0;
    // Only successful locks are counted; locked stays true until unlock.
    ++self->locks;
    self->locked = true;
    *pixels = self->memory.data();
    *pitch = self->pitch;
    return 1;
}

void mem_unlock(framebuffer_system* base) {
    memory_framebuffer* self = as_memory(base);
    self->steps.push_back("unlock");
    self->locked = false;
}

void mem_flip(framebuffer_system* base) {
    memory_framebuffer* self = as_memory(base);
    self->steps.push_back("flip");
    // Every flip is counted, with no check of the lock state.
    ++self->flips;
}

// The release steps only record, keeping memory and window so a test can inspect them after close.
void mem_release_chain(framebuffer_system* base) { as_memory(base)->steps.push_back("release chain"); }
void mem_restore_display_mode(framebuffer_system* base) { as_memory(base)->steps.push_back("restore mode"); }
void mem_release(framebuffer_system* base) { as_memory(base)->steps.push_back("release"); }

}  // namespace

memory_framebuffer* memory_framebuffer_make() {
    auto* self = new memory_framebuffer;
    // The operations are assigned to the base part in the order of framebuffer_system's fields,
    // which the braces must follow.
    static_cast<framebuffer_system&>(*self) = {mem_create, mem_set_cooperative_level, mem_set_display_mode, mem_create_flipping_chain,
                  mem_get_back_buffer, mem_get_pixel_format, mem_restore, mem_lock, mem_unlock,
                  mem_flip, mem_release_chain, mem_restore_display_mode, mem_release};
    return self;
}
