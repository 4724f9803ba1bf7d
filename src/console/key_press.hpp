// The closing key press.
#pragma once

// Prints the key-press prompt on standard error and, on a terminal, waits for one key.
// All standard output written so far comes out before the prompt.
void wait_for_key();
