#include "ncs_ecw/quantisation_steering.h"

#include <algorithm>
#include <cmath>

namespace {

// A strip may miss its share by this fraction...
constexpr double kStripTolerance = 0.15;
// ...as long as the strips after it need not change theirs by more than this...
constexpr double kRestAbsorbs = 0.25;
// ...and the last one within this fraction of the whole budget.
constexpr double kBudgetTolerance = 0.02;
// Bounds of the learnt slope, and of one correction of the step.
constexpr double kSteepest = -4.0;
constexpr double kFlattest = -0.3;
constexpr double kLargestStepChange = 8.0;

}  // namespace

QuantisationSteering::QuantisationSteering(uint64_t budgetBytes, uint64_t totalPixels, double firstStep,
                                           Limits limits)
    : budget_(budgetBytes), limits_(limits), pixelsLeft_(totalPixels), step_(firstStep) {
    step_ = budget_ == 0 ? limits_.minStep : Clamp(firstStep);
}

double QuantisationSteering::Clamp(double step) const {
    if (!(step >= limits_.minStep)) return limits_.minStep;  // NaN too
    return std::min(step, limits_.maxStep);
}

double QuantisationSteering::Predict(double fromStep, double fromBytes, double toBytes) const {
    if (toBytes <= 0.0) return limits_.maxStep;
    double change = std::log(toBytes / std::max(fromBytes, 1.0)) / slope_;
    change = std::max(-std::log(kLargestStepChange), std::min(std::log(kLargestStepChange), change));
    return Clamp(fromStep * std::exp(change));
}

void QuantisationSteering::BeginStrip(uint64_t pixels) {
    pixels_ = pixels;
    attempts_ = 0;
    haveTooMany_ = false;
    haveTooFew_ = false;
    if (budget_ == 0) return;

    const double left = std::max(0.0, double(budget_) - double(written_));
    const double share = pixelsLeft_ == 0 ? 1.0 : std::min(1.0, double(pixels) / double(pixelsLeft_));
    target_ = left * share;
    const double rest = left - target_;
    const bool last = pixels >= pixelsLeft_;
    tolerance_ =
        std::min(kStripTolerance * target_, last ? kBudgetTolerance * double(budget_) : kRestAbsorbs * rest);
    if (haveAccepted_) {
        step_ = Predict(acceptedStep_, acceptedDensity_ * double(pixels), target_);
    }
}

uint64_t QuantisationSteering::AbandonAbove() const {
    const bool lastChance = attempts_ + 1 >= limits_.maxAttempts || step_ >= limits_.maxStep;
    if (budget_ == 0 || lastChance) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(target_ + tolerance_) + 1;
}

QuantisationSteering::Verdict QuantisationSteering::Report(uint64_t bytes, uint64_t pixelsCoded) {
    ++attempts_;
    const bool complete = pixelsCoded >= pixels_;
    auto accept = [&] {
        written_ += bytes;
        pixelsLeft_ -= std::min(pixelsLeft_, pixels_);
        if (pixels_ > 0) {
            haveAccepted_ = true;
            acceptedStep_ = step_;
            acceptedDensity_ = std::max(double(bytes), 1.0) / double(pixels_);
        }
        return Verdict::Accept;
    };
    if (budget_ == 0) return accept();

    // An abandoned attempt stands for the whole strip at its rate so far.
    const double estimate =
        complete ? double(bytes)
                 : double(bytes) * double(pixels_) / double(std::max<uint64_t>(pixelsCoded, 1));
    const bool tooMany = estimate > target_;
    if (complete) {
        if (std::fabs(double(bytes) - target_) <= tolerance_) return accept();
        if (attempts_ >= limits_.maxAttempts) return accept();
        // Nothing better is within reach at the ends of the step range.
        if ((tooMany && step_ >= limits_.maxStep) || (!tooMany && step_ <= limits_.minStep)) return accept();
    }

    const Attempt now{std::log(step_), std::log(std::max(estimate, 1.0))};
    // Without a bracket yet, the two latest attempts teach the slope.
    if (attempts_ > 1 && std::fabs(now.logStep - latest_.logStep) > 1e-9) {
        const double slope = (now.logBytes - latest_.logBytes) / (now.logStep - latest_.logStep);
        if (slope < 0.0) slope_ = std::max(kSteepest, std::min(kFlattest, slope));
    }
    latest_ = now;
    (tooMany ? tooMany_ : tooFew_) = now;
    (tooMany ? haveTooMany_ : haveTooFew_) = true;

    double next;
    if (haveTooMany_ && haveTooFew_ && tooFew_.logStep > tooMany_.logStep) {
        // Interpolated between the closest attempts on either side, but never
        // at the very ends, so a curved relation cannot hold one end for ever.
        const double span = tooFew_.logStep - tooMany_.logStep;
        const double slope = (tooFew_.logBytes - tooMany_.logBytes) / span;
        if (slope < 0.0) slope_ = std::max(kSteepest, std::min(kFlattest, slope));
        double at = slope < 0.0 ? (std::log(std::max(target_, 1.0)) - tooMany_.logBytes) / slope : 0.5 * span;
        at = std::max(0.1 * span, std::min(0.9 * span, at));
        next = std::exp(tooMany_.logStep + at);
    } else {
        next = Predict(step_, estimate, target_);
    }
    step_ = Clamp(next);
    return Verdict::Retry;
}
