#include "converters/ecw/ostrevo.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "common/c_file.h"
#include "converters/common/conversion_params.h"
#include "converters/common/report_failure.h"
#include "converters/ecw/compression_steps.h"
#include "converters/ecw/output_name.h"
#include "converters/ecw/raw_row_callbacks.h"

namespace quilvane::converters {

namespace {

constexpr const char* kPrompt = "Press Enter to exit";
constexpr const char* kFailed = "Compression failed!";

// Keeps ReadRawRow pointed at the open source stream only while it is open.
class SourceBinding {
public:
    explicit SourceBinding(std::FILE* source) { SetSourceStream(source); }
    ~SourceBinding() { SetSourceStream(nullptr); }
    SourceBinding(const SourceBinding&) = delete;
    SourceBinding& operator=(const SourceBinding&) = delete;
};

}  // namespace

int RunOstrevo() {
    const std::optional<ConversionParams> params = ReadConversionParams(true);
    if (!params) return 1;

    // Without ".kqr" the image would be written over the raw row file while it
    // is being read, and the image then deleted as if it were the raw file.
    if (params->RawPath.find(".kqr") == std::string::npos) {
        ReportFailure("Error in parameters input file", kPrompt);
        return 1;
    }

    WriteLine("Proceed file: " + params->RawPath + ", wait ...");

    // A directory can open for reading on some systems; it is never a raw row file.
    std::error_code ignored;
    CFile source;
    if (!std::filesystem::is_directory(params->RawPath, ignored)) {
        source.Open(params->RawPath.c_str(), "rb");
    }
    if (!source.IsOpen()) {
        ReportFailure("Can't open source file.", kPrompt);
        return 1;
    }
    const SourceBinding binding(source.Get());

    const std::string outputName = MakeOutputName(params->RawPath);

    NCSEcwCompressClient* client = CreateCompressClient();
    if (client == nullptr) {
        source.Close();
        ReportFailure(kFailed, kPrompt);
        return 1;
    }

    uint8_t progress = 0;
    client->nInputBands = static_cast<uint32_t>(params->SampleCount);
    client->eCompressFormat = params->SampleCount == 1 ? COMPRESS_UINT8 : COMPRESS_RGB;
    client->nInOutSizeX = static_cast<uint32_t>(params->Width);
    client->nInOutSizeY = static_cast<uint32_t>(params->Height);
    client->fTargetCompression = 10.0f;
    client->pReadCallback = &ReadRawRow;
    client->pStatusCallback = &ShowCompressStatus;
    client->pCancelCallback = &NeverCancel;
    client->pClientData = &progress;

    NCSError code = NCS_INVALID_PARAMETER;
    // The parameter reader keeps paths below the member's size; checked anyway
    // so a longer name can never be cut into a different file name.
    if (outputName.size() < sizeof client->szOutputFilename) {
        std::memcpy(client->szOutputFilename, outputName.c_str(), outputName.size() + 1);
        code = OpenCompression(client);
    }
    if (code == NCS_SUCCESS) {
        code = RunCompression(client);
        CloseCompression(client);
    }

    if (code == NCS_SUCCESS) {
        WriteLine("Done");
        DestroyCompressClient(client);
        source.Close();
        std::remove(params->RawPath.c_str());
        WriteLine("Compression finished");
        return 0;
    }

    DestroyCompressClient(client);
    source.Close();
    ReportFailure(kFailed, kPrompt);
    return 1;
}

}  // namespace quilvane::converters
