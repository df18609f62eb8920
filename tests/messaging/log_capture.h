// Records every log line, TRACE included, while it lives.
#pragma once

#include "library/log.h"
#include "tests/support/log_capture.h"

class verbose_log_capture : public log_capture {
  public:
    verbose_log_capture() { log_setThreshold(&log_category_root, LOG_TRACE); }
    ~verbose_log_capture() { log_setThreshold(&log_category_root, LOG_WARNING); }
};
