// Whether the search is to stop before its end: Ctrl-C in the console (the signal handler sets
// the flag), or in the playground the page's Cancel, which cannot reach a search that holds the
// worker's only thread but through memory the two share. The answer so far is then given as
// after Ctrl-C.
#pragma once
#include <atomic>

// True once the search is to stop. In the playground it asks the page first and, once the page
// has cancelled, sets the flag, so that the phases after the search stop too.
bool stop_requested(const std::atomic<bool>& interrupted);
