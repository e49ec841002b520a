// Owners for OpenJPEG handles, so every exit path releases them.
// One thread at a time per handle.
#pragma once

#include <openjpeg.h>

#include <memory>

struct OpjCodecCloser {
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct OpjImageCloser {
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};
struct OpjStreamCloser {
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};

using OpjCodec = std::unique_ptr<opj_codec_t, OpjCodecCloser>;
using OpjImage = std::unique_ptr<opj_image_t, OpjImageCloser>;
using OpjStream = std::unique_ptr<opj_stream_t, OpjStreamCloser>;
