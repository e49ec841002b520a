// The source images as the engine opened them, looked at once more where the
// engine says too little: it refuses an image without saying why, and takes
// a palette image's indices as grey. Reads image headers: the thread that
// holds the session.
#pragma once

#include <vector>

#include "common/status.h"
#include "engine_link/source.h"

namespace quilvane::host {

// Fails, naming the first image the engine refused and why (the same check
// the engine makes) and how to convert it, or when no image gave a samples
// count; warns of each palette image, and notes in each source's `palette`
// what it learnt. `samples`: what the engine took from the first image.
Status CheckOpenedImages(std::vector<Source>& sources, int samples);

// For an image of a kind the engine does not compose (not 8 bits per sample,
// separate sample planes, an alpha band, grey among RGB sheets): the one
// gdal_translate command that writes a copy it does compose, as the end of a
// message ("; convert it with: gdal_translate ..."); "" for any other image.
// `firstSamples`: the first source's samples count, 0 when not known.
std::string ConversionHint(const std::string& image, int firstSamples);

}  // namespace quilvane::host
