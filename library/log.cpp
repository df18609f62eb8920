// library/log: category resolution, the control string and the default appender.
//
// Any thread may log, the audio thread included, and no log call may wait for another thread's
// output. So the category tree and the control string are guarded by a mutex that is never held
// across an appender, and the walk over the appenders takes no lock at all: it only registers
// itself, so that replacing an appender can wait until no walk still holds the old one (the
// replacing thread waits, never the logging one). The threshold test at each log site stays an
// atomic read. Each line reaches its stream in a single write so lines of different threads
// never interleave.
#include "library/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

log_appender log_default_appender = {log_defaultAppend, nullptr};
log_category log_category_root = {nullptr, nullptr, nullptr, "root", -1, 0, nullptr, 0};

namespace {

// Guards the tree links, inherits_threshold and the control string; held only for short
// bookkeeping, never across an appender or any I/O.
std::mutex tree_mutex;
// One replacement of an appender at a time.
std::mutex replace_mutex;

// Appender walks in flight, counted by the parity of the epoch they started in. A replacement
// flips the epoch and waits for the walks of the old parity: walks that start afterwards can
// only see the new appender. A walk never waits; it retries its registration only when a
// replacement flipped the epoch meanwhile.
std::atomic<unsigned> walk_epoch{0};
std::atomic<int> walks_in_flight[2];
thread_local int own_walks[2];  // this thread's share of walks_in_flight (appenders that log)

unsigned enter_walk() {
    for (;;) {
        const unsigned epoch = walk_epoch.load();
        walks_in_flight[epoch & 1].fetch_add(1);
        if (walk_epoch.load() == epoch) {
            ++own_walks[epoch & 1];
            return epoch & 1;
        }
        walks_in_flight[epoch & 1].fetch_sub(1);
    }
}

void leave_walk(unsigned parity) {
    --own_walks[parity];
    walks_in_flight[parity].fetch_sub(1);
}

// After it, no walk of another thread can still be calling an appender replaced before it.
// Called without tree_mutex: a waited-for appender may itself log and resolve a category.
void wait_for_walks() {
    std::lock_guard lock(replace_mutex);
    const unsigned parity = walk_epoch.fetch_add(1) & 1;
    while (walks_in_flight[parity].load() > own_walks[parity]) std::this_thread::yield();
}

// Thresholds outside the priorities cannot be meant, and -1 marks an unresolved category.
bool is_priority(long value) { return value >= LOG_ZERO && value <= LOG_EMERGENCY; }

const char* control_string = nullptr;  // the caller's text, kept for the whole process

const char* const invalid_control_string = "Invalid control string";
const char* const invoked_twice = "log_setControlString should not be invoked twice.";
const int root_threshold = 5;

// Ten named priorities, six empty slots, then the appender's fallback.
const char* const priority_names[16] = {
    "Zero Priority", "TRACE", "DEBUG", "INFO", "NOTICE", "WARNING", "ERROR", "CRITICAL ERROR",
    "ALERT", "EMERGENCY", "", "", "", "", "", "",
};

void unlink_from_parent(log_category* category) {
    log_category* parent = category->parent;
    if (!parent) return;
    for (log_category** link = &parent->first_child; *link; link = &(*link)->next_sibling) {
        if (*link == category) {
            *link = category->next_sibling;
            break;
        }
    }
    category->next_sibling = nullptr;
}

void link_to_parent(log_category* category) {
    log_category* parent = category->parent;
    if (!parent) return;
    category->next_sibling = parent->first_child;
    parent->first_child = category;
}

void push_threshold_down(log_category* category) {
    const int threshold = category->threshold.load(std::memory_order_relaxed);
    for (log_category* child = category->first_child; child; child = child->next_sibling) {
        if (!child->inherits_threshold) continue;  // it and its subtree keep their own
        child->threshold.store(threshold, std::memory_order_relaxed);
        push_threshold_down(child);
    }
}

bool is_resolved(const log_category* category) {
    return category->threshold.load(std::memory_order_relaxed) != -1;
}

const char* apply_control_string(log_category* category) {
    if (!control_string) return nullptr;
    const char* p = control_string;
    if (!*p) return "";
    const size_t category_length = std::strlen(category->name);
    for (;;) {
        while (*p == ' ') ++p;
        const char* name = p;
        while (*p && *p != '.' && *p != '=' && *p != ' ') ++p;
        const size_t name_length = size_t(p - name);
        if (*p != '.') return invalid_control_string;
        const char* key = ++p;
        while (*p && *p != '=' && *p != ' ') ++p;
        const size_t key_length = size_t(p - key);
        if (*p != '=') return invalid_control_string;
        const char* value = ++p;
        while (*p && *p != ' ') ++p;
        // Read as atoi would, but an out-of-range value is refused, not wrapped.
        const int caller_errno = errno;
        errno = 0;
        const long threshold = std::strtol(value, nullptr, 10);
        const bool out_of_range = errno == ERANGE || !is_priority(threshold);
        errno = caller_errno;
        if (out_of_range) return invalid_control_string;

        const bool name_applies = name_length <= category_length &&
                                  std::strncmp(category->name, name, name_length) == 0;
        const bool key_applies = key_length <= 6 && std::strncmp("thresh", key, key_length) == 0;
        if (name_applies && key_applies) {
            category->threshold.store(int(threshold), std::memory_order_relaxed);
            category->inherits_threshold = 0;
            push_threshold_down(category);
        }
        if (!*p) return "";
    }
}

void init_category(log_category* category) {
    if (!category->parent) {  // root
        category->threshold.store(root_threshold, std::memory_order_relaxed);
        category->appender.store(&log_default_appender);
        apply_control_string(category);
        return;
    }
    // Unlinked whatever its threshold says: a category must never be linked twice, or its
    // sibling list would run in a circle.
    unlink_from_parent(category);
    link_to_parent(category);
    if (!is_resolved(category->parent)) init_category(category->parent);
    category->threshold.store(category->parent->threshold.load(std::memory_order_relaxed),
                              std::memory_order_relaxed);
    category->inherits_threshold = 1;
    apply_control_string(category);
}

// The logger cannot report its own failures: a short write is continued, an error ends it.
void write_all(int descriptor, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(descriptor, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        size -= size_t(written);
    }
}

}  // namespace

const char* log_priorityName(int priority) {
    if (priority < 0) return "Negative Priority NOT ALLOWED!!";
    if (priority < 16) return priority_names[priority];
    return "default";
}

int log_initAndCheck(int priority, log_category* category) {
    std::lock_guard lock(tree_mutex);
    if (!is_resolved(category)) init_category(category);
    return priority >= category->threshold.load(std::memory_order_relaxed) ? 1 : 0;
}

void log_initCategory(log_category* category) {
    std::lock_guard lock(tree_mutex);
    init_category(category);
}

void log_logEventV(log_category* category, log_event* event, va_list args) {
    const int caller_errno = errno;  // a log call leaves errno as it found it, whatever the I/O
    va_list own;
    va_copy(own, args);
    event->args = &own;
    const unsigned walk = enter_walk();
    for (log_category* at = category; at;) {
        if (log_appender* appender = at->appender.load()) appender->append(appender, event);
        if (!at->log_to_parent) break;
        at = at->parent;
    }
    leave_walk(walk);
    event->args = nullptr;
    va_end(own);
    errno = caller_errno;
}

void log_logEvent(log_category* category, log_event* event, ...) {
    va_list args;
    va_start(args, event);
    log_logEventV(category, event, args);
    va_end(args);
}

void log_defaultAppend(log_appender* appender, log_event* event) {
    FILE* out = appender->file ? appender->file : stderr;
    char small[512];
    std::string large;
    char* line = small;
    size_t capacity = sizeof small;
    for (;;) {
        int used = std::snprintf(line, capacity, "%-7s %s:%d: (%s) ", log_priorityName(event->priority),
                                 event->file, event->line, event->function);
        if (used < 0) return;
        size_t length = size_t(used);
        if (length < capacity) {
            va_list args;
            va_copy(args, *event->args);
            int message = std::vsnprintf(line + length, capacity - length, event->format, args);
            va_end(args);
            if (message < 0) return;
            length += size_t(message);
        }
        if (length + 1 < capacity) {
            line[length] = '\n';
            // The whole line in one write. The process's standard error goes straight to its
            // descriptor: stdio's stream lock would make one thread's line wait for another's.
            if (out == stderr)
                write_all(fileno(stderr), line, length + 1);
            else
                std::fwrite(line, 1, length + 1, out);
            return;
        }
        large.resize(length + 2);
        line = large.data();
        capacity = large.size();
    }
}

const char* log_setControlString(const char* text) {
    const char* result;
    {
        std::lock_guard lock(tree_mutex);
        if (control_string) return invoked_twice;
        if (!text) return invalid_control_string;
        control_string = text;
        log_category_root.threshold.store(root_threshold, std::memory_order_relaxed);
        log_category_root.appender.store(&log_default_appender);
        result = apply_control_string(&log_category_root);
    }
    wait_for_walks();  // root's previous appender is no longer called when this returns
    return result;
}

const char* log_applyControlString(log_category* category) {
    std::lock_guard lock(tree_mutex);
    return apply_control_string(category);
}

void log_setThreshold(log_category* category, int threshold) {
    if (!is_priority(threshold)) return;  // -1 would make the category look unresolved
    std::lock_guard lock(tree_mutex);
    category->threshold.store(threshold, std::memory_order_relaxed);
    category->inherits_threshold = 0;
    push_threshold_down(category);
}

void log_inheritThreshold(log_category* category) {
    std::lock_guard lock(tree_mutex);
    push_threshold_down(category);
}

void log_setParent(log_category* category, log_category* parent) {
    std::lock_guard lock(tree_mutex);
    unlink_from_parent(category);  // wherever it hangs, resolved or not
    category->parent = parent;
    link_to_parent(category);
    if (!parent) return;
    if (!is_resolved(parent)) init_category(parent);
    category->threshold.store(parent->threshold.load(std::memory_order_relaxed),
                              std::memory_order_relaxed);
    category->inherits_threshold = 1;
}

void log_setAppender(log_category* category, log_appender* appender) {
    category->appender.store(appender);
    wait_for_walks();  // the previous appender may be destroyed once this returns
}
