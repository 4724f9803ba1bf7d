// The closing key press.
#pragma once

// Prints the key-press prompt on standard error and, on a terminal, waits for one key.
// All standard output written so far comes out before the prompt.
void wait_for_key();

// False in a program that never waits: the prompt is then neither shown nor waited for.
extern bool key_press_wanted;
