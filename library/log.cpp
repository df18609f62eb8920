// library/log: category resolution, the control string and the default appender.
//
// The category tree, the control string and the appender walk are guarded by one recursive mutex,
// so categories may be resolved and lines printed from any thread, and an appender may itself log.
// The threshold test at each log site stays lock-free (an atomic read). Each line reaches its
// stream in a single write so lines of different threads never interleave.
#include "library/log.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

log_appender log_default_appender = {log_defaultAppend, nullptr};
log_category log_category_root = {nullptr, nullptr, nullptr, "root", -1, 0, nullptr, 0};

namespace {

std::recursive_mutex tree_mutex;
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

        const bool name_applies = name_length <= category_length &&
                                  std::strncmp(category->name, name, name_length) == 0;
        const bool key_applies = key_length <= 6 && std::strncmp("thresh", key, key_length) == 0;
        if (name_applies && key_applies) {
            category->threshold.store(std::atoi(value), std::memory_order_relaxed);
            category->inherits_threshold = 0;
            push_threshold_down(category);
        }
        if (!*p) return "";
    }
}

void init_category(log_category* category) {
    if (!category->parent) {  // root
        category->threshold.store(root_threshold, std::memory_order_relaxed);
        category->appender = &log_default_appender;
        apply_control_string(category);
        return;
    }
    if (is_resolved(category)) unlink_from_parent(category);
    link_to_parent(category);
    if (!is_resolved(category->parent)) init_category(category->parent);
    category->threshold.store(category->parent->threshold.load(std::memory_order_relaxed),
                              std::memory_order_relaxed);
    category->inherits_threshold = 1;
    apply_control_string(category);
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
    va_list own;
    va_copy(own, args);
    event->args = &own;
    {
        // Held across the appenders: a line is handed to every appender before the next one.
        std::lock_guard lock(tree_mutex);
        for (log_category* at = category; at;) {
            if (at->appender) at->appender->append(at->appender, event);
            if (!at->log_to_parent) break;
            at = at->parent;
        }
    }
    event->args = nullptr;
    va_end(own);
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
            std::fwrite(line, 1, length + 1, out);  // the whole line in one write
            return;
        }
        large.resize(length + 2);
        line = large.data();
        capacity = large.size();
    }
}

const char* log_setControlString(const char* text) {
    std::lock_guard lock(tree_mutex);
    if (control_string) return invoked_twice;
    if (!text) return invalid_control_string;
    control_string = text;
    log_category_root.threshold.store(root_threshold, std::memory_order_relaxed);
    log_category_root.appender = &log_default_appender;
    return apply_control_string(&log_category_root);
}

const char* log_applyControlString(log_category* category) {
    std::lock_guard lock(tree_mutex);
    return apply_control_string(category);
}

void log_setThreshold(log_category* category, int threshold) {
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
    if (is_resolved(category)) unlink_from_parent(category);
    category->parent = parent;
    link_to_parent(category);
    if (!parent) return;
    if (!is_resolved(parent)) init_category(parent);
    category->threshold.store(parent->threshold.load(std::memory_order_relaxed),
                              std::memory_order_relaxed);
    category->inherits_threshold = 1;
}

void log_setAppender(log_category* category, log_appender* appender) {
    std::lock_guard lock(tree_mutex);
    category->appender = appender;
}
