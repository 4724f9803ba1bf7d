// The program's entry: the command line and the order of the whole invocation.
#pragma once

int main(int argc, char** argv);
