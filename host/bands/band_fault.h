// For tests only: QUILVANE_TEST_ONLY_BAND_FAULT makes one band misbehave, so
// that tests can show what a job does when a band process dies or hangs.
// Unset (always, outside tests) it does nothing.
//   abort-once:ROW:MARKER  the band starting at ROW aborts after its first
//                          rows, once: it creates MARKER first and is skipped
//                          while MARKER exists
//   hang:ROW               the band starting at ROW waits for a signal
#pragma once

namespace quilvane::host {

// Called by a band starting at `firstRow` once it has written rows.
void MaybeInjectBandFault(int firstRow);

}  // namespace quilvane::host
