/*
 * Program entry: runs one conversion and returns its exit code.
 */
#include "converters/tiff/lindorra.h"

int main() { return quilvane::converters::RunLindorra(); }
