// library/log: the category logger. Every source module owns one static log_category, named after
// its path in upper case; the categories hang in a tree under "root" and inherit its threshold
// unless the control string (set once by main) gives them their own. Accepted lines go to the
// appenders from the module's category upwards; root's default appender prints them on stderr.
//
// A module logs like this:
//     LOG_CATEGORY(QUIL_LIBRARY_MEMORY);                    // once, at namespace scope in the .cpp
//     LOG(LOG_ERROR, "object '%" PRIxPTR "' hasn't been instantiated.", address);
// A category with another parent: LOG_CATEGORY_UNDER(ROUTER, QUIL_MESSAGING_RECEIVER).
// The category macros belong at global namespace scope (categories are global: parents are
// found by name, and tests reach them as log_category_NAME).
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdio>

enum log_priority {
    LOG_ZERO = 0,
    LOG_TRACE = 1,
    LOG_DEBUG = 2,
    LOG_INFO = 3,
    LOG_NOTICE = 4,
    LOG_WARNING = 5,
    LOG_ERROR = 6,
    LOG_CRITICAL = 7,
    LOG_ALERT = 8,
    LOG_EMERGENCY = 9,
};

struct log_category;
struct log_appender;

// Built on the caller's stack at each accepted log call; nothing is allocated.
struct log_event {
    log_category* category;
    int priority;
    const char* file;      // source path relative to the project root
    const char* function;
    int line;
    const char* format;
    va_list* args;         // null until log_logEvent fills it; appenders va_copy it
};

struct log_appender {
    void (*append)(log_appender* self, log_event* event);
    FILE* file;  // null: the standard error stream
};

struct log_category {
    log_category* parent;        // null for root only
    log_category* first_child;   // most recently resolved child first
    log_category* next_sibling;
    const char* name;
    // Lowest priority printed; -1 while unresolved. Read without a lock at every log call.
    std::atomic<int> threshold;
    int inherits_threshold;
    // Read without a lock by every accepted log call; log_setAppender replaces it.
    std::atomic<log_appender*> appender;
    // parent and log_to_parent are read without a lock too: set them before other threads log.
    int log_to_parent;
};

extern log_category log_category_root;
extern log_appender log_default_appender;

int log_initAndCheck(int priority, log_category* category);
void log_initCategory(log_category* category);
void log_logEvent(log_category* category, log_event* event, ...);
void log_logEventV(log_category* category, log_event* event, va_list args);
void log_defaultAppend(log_appender* appender, log_event* event);
const char* log_setControlString(const char* text);
const char* log_applyControlString(log_category* category);
void log_setThreshold(log_category* category, int threshold);
void log_inheritThreshold(log_category* category);
void log_setParent(log_category* category, log_category* parent);
void log_setAppender(log_category* category, log_appender* appender);
// The name printed for a priority ("ERROR", "Zero Priority", ...).
const char* log_priorityName(int priority);

// The threshold test made at every log site: one comparison once the category is resolved.
inline bool log_enabled(log_category* category, int priority) {
    const int threshold = category->threshold.load(std::memory_order_relaxed);
    if (threshold > priority) return false;
    if (threshold == -1) return log_initAndCheck(priority, category) != 0;
    return true;
}

// Never called: lets the compiler check each log site's format against its arguments.
[[gnu::format(printf, 1, 2)]] inline void log_check_format(const char*, ...) {}

#define LOG_AT(category, function, priority, format, ...)                                  \
    do {                                                                                   \
        log_category* const log_site_category_ = (category);                               \
        const int log_site_priority_ = (priority);                                         \
        if (false) log_check_format(format __VA_OPT__(, ) __VA_ARGS__);                    \
        if (log_enabled(log_site_category_, log_site_priority_)) {                         \
            log_event log_site_event_ = {log_site_category_, log_site_priority_, __FILE__, \
                                         (function), __LINE__, format, nullptr};          \
            log_logEvent(log_site_category_, &log_site_event_ __VA_OPT__(, ) __VA_ARGS__); \
        }                                                                                  \
    } while (0)

#define LOG_IN(category, priority, format, ...) \
    LOG_AT(category, __func__, priority, format __VA_OPT__(, ) __VA_ARGS__)

// Logs under the category of the module being compiled.
#define LOG(priority, format, ...) LOG_IN(quil_log_module, priority, format __VA_OPT__(, ) __VA_ARGS__)

// The same, in the name of another function: a helper that does the work of several public
// functions reports each line as the one it works for.
#define LOG_AS(function, priority, format, ...) \
    LOG_AT(quil_log_module, function, priority, format __VA_OPT__(, ) __VA_ARGS__)

// Defines a category without making it the module's (tests, modules that need a second one).
#define LOG_DEFINE_CATEGORY(NAME, PARENT)                                                \
    extern log_category log_category_##PARENT;                                           \
    log_category log_category_##NAME = {&log_category_##PARENT, nullptr, nullptr, #NAME, \
                                        -1, 1, nullptr, 1}

#define LOG_CATEGORY_UNDER(NAME, PARENT)   \
    LOG_DEFINE_CATEGORY(NAME, PARENT);     \
    namespace {                            \
    log_category* const quil_log_module = &log_category_##NAME; \
    }                                      \
    static_assert(true, "")

#define LOG_CATEGORY(NAME) LOG_CATEGORY_UNDER(NAME, root)

// Each module binds this to its own category through LOG_CATEGORY; inline helpers in headers
// (memory_allocate) log through it, so their lines carry the calling module's category.
// A module that never reaches such a helper needs no category; clang would still warn.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wundefined-internal"
#endif
namespace {
extern log_category* const quil_log_module;
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
