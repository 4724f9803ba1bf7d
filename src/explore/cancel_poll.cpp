#include "explore/cancel_poll.hpp"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>

// The worker's cancelRequested(): true once the page has stored its Cancel in shared memory.
// A program started without it (under node, say) is never cancelled this way.
EM_JS(int, page_cancel_requested, (), { return Module['cancelRequested'] ? (Module['cancelRequested']() ? 1 : 0) : 0; });

bool stop_requested(const std::atomic<bool>& interrupted) {
    // The flag is the program's own, not const; the search holds it read-only.
    if (!interrupted.load() && page_cancel_requested() != 0) const_cast<std::atomic<bool>&>(interrupted).store(true);
    return interrupted.load();
}
#else
bool stop_requested(const std::atomic<bool>& interrupted) { return interrupted.load(); }
#endif
