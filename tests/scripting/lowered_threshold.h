// Lowers one category's threshold for a scope, so a test can capture its TRACE and DEBUG lines.
#pragma once

#include "library/log.h"

class lowered_threshold {
public:
    explicit lowered_threshold(log_category* category, int threshold = LOG_TRACE)
        : category_(category) {
        log_initAndCheck(0, category);
        saved_ = category->threshold.load();
        inherited_ = category->inherits_threshold;
        log_setThreshold(category, threshold);
    }
    ~lowered_threshold() {
        log_setThreshold(category_, saved_);
        category_->inherits_threshold = inherited_;
    }
    lowered_threshold(const lowered_threshold&) = delete;
    lowered_threshold& operator=(const lowered_threshold&) = delete;

private:
    log_category* category_;
    int saved_;
    int inherited_;
};

#define DECLARE_LOG_CATEGORY(NAME) extern log_category log_category_##NAME
