/*
 * Appends trace text to the capture string if there is one, else prints it; the level is not
 * tested here, so callers must.
 */
#include "engine/trace.hpp"

#include "console/output.hpp"

void emit(const Trace& trace, std::string_view text) {
    if (trace.capture != nullptr)
        trace.capture->append(text);
    else
        output_text(text);
}
