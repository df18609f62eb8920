// tests/support/log_capture: records the log lines of a test instead of printing them.
//
//     log_capture capture;                 // hangs on root from here to the end of the scope
//     ...code under test...
//     EXPECT_TRUE(capture.contains("QUIL_LIBRARY_MEMORY", LOG_ERROR, "tried to pop top allocator."));
//
// Lines of every thread are recorded. Thresholds still apply: a line below its category's
// threshold never reaches an appender (lower one with log_setThreshold when a test needs it).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "library/log.h"

struct captured_line {
    std::string category;
    int priority;
    std::string text;  // the formatted message, without the line's prefix
    std::string file;
    std::string function;
    int line;
};

class log_capture {
  public:
    explicit log_capture(log_category* at = &log_category_root) : at_(at) {
        // Resolve first: resolving root later would put the default appender back.
        log_initAndCheck(0, at_);
        sink_.owner = this;
        previous_ = at_->appender;
        log_setAppender(at_, &sink_.base);
    }
    ~log_capture() { log_setAppender(at_, previous_); }
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    std::vector<captured_line> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The lines of one category, in the order they were logged.
    std::vector<captured_line> lines_of(const std::string& category) const {
        std::lock_guard lock(mutex_);
        std::vector<captured_line> out;
        for (const captured_line& l : lines_)
            if (l.category == category) out.push_back(l);
        return out;
    }
    size_t size() const {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }
    // How many lines have this category, priority and text.
    size_t count(const std::string& category, int priority, const std::string& text) const {
        std::lock_guard lock(mutex_);
        size_t n = 0;
        for (const captured_line& l : lines_)
            if (l.category == category && l.priority == priority && l.text == text) ++n;
        return n;
    }
    bool contains(const std::string& category, int priority, const std::string& text) const {
        return count(category, priority, text) > 0;
    }

  private:
    struct sink {
        log_appender base = {append, nullptr};
        log_capture* owner = nullptr;
    };

    static void append(log_appender* appender, log_event* event) {
        log_capture* self = reinterpret_cast<sink*>(appender)->owner;
        va_list args;
        va_copy(args, *event->args);
        char buffer[1024];
        int length = std::vsnprintf(buffer, sizeof buffer, event->format, args);
        va_end(args);
        std::string text;
        if (length >= int(sizeof buffer)) {
            text.resize(size_t(length) + 1);
            va_copy(args, *event->args);
            std::vsnprintf(text.data(), text.size(), event->format, args);
            va_end(args);
            text.resize(size_t(length));
        } else if (length > 0) {
            text.assign(buffer, size_t(length));
        }
        std::lock_guard lock(self->mutex_);
        self->lines_.push_back({event->category->name, event->priority, std::move(text), event->file,
                                event->function, event->line});
    }

    log_category* at_;
    log_appender* previous_ = nullptr;
    sink sink_;
    mutable std::mutex mutex_;
    std::vector<captured_line> lines_;
};
