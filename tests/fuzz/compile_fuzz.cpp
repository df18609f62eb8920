// Feeds arbitrary texts to both compilers: neither may read out of bounds, crash or leak.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "scripting/compile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Texts are zero-terminated: the input up to its first zero byte.
    std::vector<char> text(data, data + size);
    text.push_back('\0');

    if (bytecode_stream* s = compile_cstring(text.data(), nullptr)) {
        // Walk it both ways, as the dispatcher and the event makers do.
        while (typed_value* item = s->pop(s)) {
            char printed[64];
            typed_value_to_text(item, printed, sizeof printed);
            allocator* current = get_current_allocator();
            current->free(current, item);
        }
        object_retire(s);
    }

    string source;
    source.header.mark = 0;
    string_instantiate(&source);
    source.set(&source, text.data());
    if (bytecode_stream* s = compile_osc_string(&source, nullptr)) {
        bytecode_stream_iterator it;
        it.header.mark = 0;
        s->get_reverse_iterator(s, &it);
        while (typed_value* item = it.previous(&it)) {
            allocator* current = get_current_allocator();
            current->free(current, item);
        }
        object_retire(&it);
        object_retire(s);
    }
    object_retire(&source);
    return 0;
}
