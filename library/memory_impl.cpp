// library/memory_impl: memory_allocate is inline in the header; nothing is compiled here.
#include "library/memory_impl.h"
