/*
 * Runs RunOstrevo and returns its result as the exit code.
 */
#include "converters/ecw/ostrevo.h"

int main() { return quilvane::converters::RunOstrevo(); }
