// Chooses the quantisation step of the high-throughput block coder, which has
// no rate-distortion pass, so that the whole image meets a byte budget.
// Each strip aims at its share of the budget still left. A strip is coded
// again with a corrected step while it misses its share by more than the
// strips after it can make up (the last one must land close), and the step
// that worked carries over to the next strip, so the step stays steady over
// similar content. Plain arithmetic, no I/O; one user at a time.
#pragma once

#include <cstdint>
#include <limits>

class QuantisationSteering {
public:
    struct Limits {
        double minStep = 1.0 / 2048;  // finer than any 8-bit image needs
        double maxStep = 0.5;         // OpenJPH 0.9's documented range ends here
        int maxAttempts = 8;          // per strip; the last one is always accepted
    };

    // `budgetBytes` for the coded data of all `totalPixels` pixels; a budget
    // of 0 means no limit: every strip is coded once at the finest step.
    // `firstStep` is tried on the first strip.
    QuantisationSteering(uint64_t budgetBytes, uint64_t totalPixels, double firstStep, Limits limits);

    // Starts the next strip, of `pixels` pixels.
    void BeginStrip(uint64_t pixels);

    // Step for the current attempt.
    double Step() const { return step_; }

    // The current attempt may be abandoned once its coded bytes pass this,
    // since it is then rejected whatever the rest of the strip adds.
    uint64_t AbandonAbove() const;

    enum class Verdict { Accept, Retry };

    // Reports the current attempt: `bytes` coded for `pixelsCoded` pixels of
    // the strip (fewer than all when it was abandoned). On Accept the bytes
    // count as written; on Retry Step() gives the next attempt's step.
    Verdict Report(uint64_t bytes, uint64_t pixelsCoded);

    double StripTarget() const { return target_; }
    double StripTolerance() const { return tolerance_; }
    int Attempts() const { return attempts_; }
    uint64_t WrittenBytes() const { return written_; }

private:
    struct Attempt {
        double logStep;
        double logBytes;
    };

    double Clamp(double step) const;
    double Predict(double fromStep, double fromBytes, double toBytes) const;

    const uint64_t budget_;
    const Limits limits_;
    uint64_t pixelsLeft_;
    uint64_t written_ = 0;
    double step_;
    double slope_ = -1.0;  // d log(bytes) / d log(step), from earlier attempts

    // Last accepted strip: its step and bytes per pixel.
    bool haveAccepted_ = false;
    double acceptedStep_ = 0.0;
    double acceptedDensity_ = 0.0;

    // Current strip.
    uint64_t pixels_ = 0;
    double target_ = 0.0;
    double tolerance_ = 0.0;
    int attempts_ = 0;
    // The closest attempts on either side of the target, once there are any.
    bool haveTooMany_ = false;
    bool haveTooFew_ = false;
    Attempt tooMany_{};
    Attempt tooFew_{};
    Attempt latest_{};
};
