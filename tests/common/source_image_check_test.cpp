/*
 * Checks CheckSourceImageFile, which opens a TIFF and either returns its layout or refuses it with
 * a message meant for the user. Images come from WriteImage with an ImageSpec that sets the sample
 * count, the bits per sample and the planar layout. The required argument is the sample count the
 * image is checked against, and 0 in these cases lets a one-sample image pass. The second test
 * covers a file that is missing and a file that is not a TIFF.
 */
#include "common/source_image_check.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "support/tiff_images.h"

namespace quilvane::test {
namespace {

// Each refusal in words a user can act on, the same words the engine's
// reader keeps and the host shows.
TEST(CheckSourceImage, AcceptsWhatTheEngineComposesAndSaysWhyNot) {
    test::TempDir dir;
    auto spec = [](uint16_t samples, uint16_t bits, uint16_t planar) {
        ImageSpec s;
        s.samples = samples;
        s.bits = bits;
        s.planar = planar;
        return s;
    };
    const struct {
        const char* name;
        ImageSpec image;
        uint16_t required;
        // An empty reason means the image is accepted. Otherwise it is the exact message expected.
        std::string reason;  // empty: accepted
    } cases[] = {
        {"grey", spec(1, 8, PLANARCONFIG_CONTIG), 0, ""},
        {"rgb_as_required", spec(3, 8, PLANARCONFIG_CONTIG), 3, ""},
        {"sixteen_bits", spec(1, 16, PLANARCONFIG_CONTIG), 0, "16 bits per sample (8 needed)"},
        {"separate_planes", spec(3, 8, PLANARCONFIG_SEPARATE), 0, "separate sample planes"},
        {"grey_planes_are_one_plane", spec(1, 8, PLANARCONFIG_SEPARATE), 1, ""},
        {"other_samples", spec(2, 8, PLANARCONFIG_CONTIG), 3, "2 samples per pixel, the first source has 3"},
        {"one_sample", spec(1, 8, PLANARCONFIG_CONTIG), 3, "1 sample per pixel, the first source has 3"},
    };
    for (const auto& c : cases) {
        const std::string path = dir.File(std::string(c.name) + ".tif");
        ASSERT_TRUE(test::WriteImage(path, c.image)) << c.name;
        const Result<SourceImageLayout> checked = CheckSourceImageFile(path, c.required);
        if (c.reason.empty()) {
            ASSERT_TRUE(checked.ok()) << c.name << ": " << checked.status().message();
            EXPECT_EQ(checked->width, c.image.width) << c.name;
            EXPECT_EQ(checked->height, c.image.height) << c.name;
            EXPECT_EQ(checked->samples, c.image.samples) << c.name;
            // Only 8-bit images are accepted here, so a row takes one byte per sample: a 100-pixel
            // RGB row is 300 bytes.
            EXPECT_EQ(checked->rowBytes, size_t(c.image.width) * c.image.samples) << c.name;
        } else {
            ASSERT_FALSE(checked.ok()) << c.name;
            EXPECT_EQ(checked.status().message(), c.reason) << c.name;
        }
    }
}

TEST(CheckSourceImage, AFileThatDoesNotOpenGivesTheSystemsReason) {
    test::TempDir dir;
    // The missing file gives the system's reason for the failed open, with no wording added.
    const Result<SourceImageLayout> missing = CheckSourceImageFile(dir.File("sheet-12.tif"), 0);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.status().code(), StatusCode::kNotFound);
    EXPECT_EQ(missing.status().message(), "No such file or directory");

    ASSERT_TRUE(test::WriteFile(dir.File("text.tif"), "not an image at all"));
    const Result<SourceImageLayout> text = CheckSourceImageFile(dir.File("text.tif"), 0);
    ASSERT_FALSE(text.ok());
    // A text file named .tif is refused by its content, with libtiff's "Not a TIFF" wording in the
    // message.
    EXPECT_NE(text.status().message().find("Not a TIFF"), std::string::npos) << text.status().message();
}

}  // namespace
}  // namespace quilvane::test
