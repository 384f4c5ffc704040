#include "AudioRecordingKit/cue_canceller.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace AudioRecordingKit {

namespace {

// Below this share of the energy under it the cue is taken as not there (chance matches of voiced
// sound with the tones stay below it).
constexpr double presenceFloor = 0.1;
// The subtraction cancelled the cue when what still matches it is under 1 % of what was taken out
// (20 dB), or under 10 % of what is left (the speech beneath).
constexpr double leftoverOfRemoved = 0.01;
constexpr double leftoverOfResidual = 0.1;
// How far what is left is searched for the cue around its best alignment: two repeats of the
// tones either side, and half a period of the lower tone for a filter that shifts their phases.
constexpr double leftoverReachSeconds = 0.008;
// The alignments taken out together: peaks at least this far apart (a third of the lower tone's
// period) and at most this far from the best one, where the cue explains at least this share of
// itself and of what the best one explains, at most this many.
constexpr double rivalApartSeconds = 0.0005;
constexpr double repeatReachSeconds = 0.016;
constexpr double candidateShare = 0.8;
constexpr std::size_t maxCandidates = 7;
// Sub-sample steps of each alignment: a 1 kHz tone at 16 kHz misaligned by 1/16 sample still
// cancels by about 30 dB.
constexpr int phaseSteps = 8;
// A copy of the cue that keeps less than this share of its energy once the others are taken from
// it adds nothing they do not already hold.
constexpr double independentShare = 1e-6;
// How long before the audio's first sample the cue may have begun.
constexpr double leadInSeconds = 0.06;
// Zero crossings of the interpolation kernel on each side.
constexpr int kernelZeros = 16;
// The refits weigh each sample by what the fit before left within this reach of it; below this
// share of the heard level a stretch counts as silent.
constexpr double weightReachSeconds = 0.0025;
constexpr double quietFloor = 1e-4;
constexpr int reweighedFits = 3;
// How long the capture's converter rings after a stream that began in the middle of the cue.
constexpr double captureEdgeSeconds = 0.001;

double dot(const float* a, const float* b, std::size_t n)
{
    // Four sums, so that the loop vectorises.
    std::array<float, 4> sums{};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        for (std::size_t k = 0; k < 4; ++k)
            sums[k] += a[i + k] * b[i + k];
    }
    double total = double(sums[0]) + sums[1] + sums[2] + sums[3];
    for (; i < n; ++i)
        total += double(a[i]) * b[i];
    return total;
}

// What is left of `heard` once the weighted least-squares fit of `copies` is taken from it
// (modified Gram-Schmidt under the weighted inner product; a copy the others already make up is
// dropped).
std::vector<double> fitAndSubtract(const std::vector<std::vector<double>>& copies, const std::vector<double>& heard,
                                   const std::vector<double>& weights)
{
    const auto dotOf = [&](const std::vector<double>& a, const std::vector<double>& b) {
        double sum = 0;
        for (std::size_t n = 0; n < a.size(); ++n)
            sum += weights[n] * a[n] * b[n];
        return sum;
    };
    std::vector<std::vector<double>> basis;
    for (std::vector<double> copy : copies) {
        const double norm = dotOf(copy, copy);
        for (const std::vector<double>& q : basis) {
            const double c = dotOf(q, copy);
            for (std::size_t n = 0; n < copy.size(); ++n)
                copy[n] -= c * q[n];
        }
        const double left = dotOf(copy, copy);
        if (!(left > independentShare * norm))
            continue;
        const double scale = 1 / std::sqrt(left);
        for (double& v : copy)
            v *= scale;
        basis.push_back(std::move(copy));
    }
    std::vector<double> out = heard;
    for (const std::vector<double>& q : basis) {
        const double c = dotOf(q, out);
        for (std::size_t n = 0; n < out.size(); ++n)
            out[n] -= c * q[n];
    }
    return out;
}

// One weight a sample: the inverse of the mean square of `left` around it, floored far below the
// level of what was heard so that digital silence does not weigh without bound.
std::vector<double> quietWeights(const std::vector<double>& left, const std::vector<double>& heard, double rate)
{
    const auto half = std::size_t(std::ceil(weightReachSeconds * rate));
    double heardEnergy = 0;
    for (const double v : heard)
        heardEnergy += v * v;
    const double floor = quietFloor * heardEnergy / double(std::max<std::size_t>(heard.size(), 1));
    std::vector<double> prefix(left.size() + 1, 0.0);
    for (std::size_t n = 0; n < left.size(); ++n)
        prefix[n + 1] = prefix[n] + left[n] * left[n];
    std::vector<double> weights(left.size());
    for (std::size_t n = 0; n < left.size(); ++n) {
        const std::size_t a = n > half ? n - half : 0;
        const std::size_t b = std::min(left.size(), n + half + 1);
        weights[n] = 1 / ((prefix[b] - prefix[a]) / double(b - a) + floor);
    }
    return weights;
}

} // namespace

std::vector<float> resampledCue(const CueWaveform& cue, double rate, double phase)
{
    if (cue.samples.empty() || cue.sampleRate <= 0 || rate <= 0)
        return {};
    const double step = cue.sampleRate / rate;
    // Low-pass below the lower of the two Nyquist rates.
    const double cutoff = std::min(1.0, rate / cue.sampleRate) * 0.95;
    const double halfWidth = kernelZeros / cutoff;
    const auto count = std::size_t(std::ceil(double(cue.samples.size()) / step + 1 - phase));
    const auto last = std::int64_t(cue.samples.size()) - 1;
    const double sincStep = std::numbers::pi * cutoff;
    const double windowStep = std::numbers::pi / halfWidth;
    const double sincCos = std::cos(sincStep);
    const double sincSin = std::sin(sincStep);
    const double windowStepCos = std::cos(windowStep);
    const double windowStepSin = std::sin(windowStep);
    std::vector<float> out(count);
    for (std::size_t n = 0; n < count; ++n) {
        const double at = (double(n) + phase) * step;
        const auto from = std::max<std::int64_t>(0, std::int64_t(std::ceil(at - halfWidth)));
        const auto to = std::min<std::int64_t>(last, std::int64_t(std::floor(at + halfWidth)));
        // The kernel's sine and the window's cosine turn by fixed angles from tap to tap: four
        // calls of the trigonometric functions for each output rather than two for each tap.
        const double x0 = double(from) - at;
        double sine = std::sin(sincStep * x0);
        double cosine = std::cos(sincStep * x0);
        double windowCos = std::cos(windowStep * x0);
        double windowSin = std::sin(windowStep * x0);
        double sum = 0;
        for (std::int64_t k = from; k <= to; ++k) {
            const double x = double(k) - at;
            const double px = sincStep * x;
            const double kernel = std::fabs(px) < 1e-9 ? 1.0 : sine / px;
            sum += cue.samples[std::size_t(k)] * cutoff * kernel * (0.5 + 0.5 * windowCos);
            const double nextSine = sine * sincCos + cosine * sincSin;
            cosine = cosine * sincCos - sine * sincSin;
            sine = nextSine;
            const double nextWindowCos = windowCos * windowStepCos - windowSin * windowStepSin;
            windowSin = windowSin * windowStepCos + windowCos * windowStepSin;
            windowCos = nextWindowCos;
        }
        out[n] = float(sum);
    }
    return out;
}

CueCancellation cancelCue(QByteArray& pcm, double rate, const CueWaveform& cue, std::int64_t earliest,
                          std::int64_t latest)
{
    CueCancellation result;
    const std::vector<float> r = resampledCue(cue, rate);
    // The capture may have begun while the cue already sounded: the audio is looked at after a
    // stretch of silence, in whose coordinates everything below is.
    const auto lead = std::int64_t(std::llround(leadInSeconds * rate));
    const auto recorded = std::int64_t(pcm.size() / 2);
    const auto total = recorded + lead;
    const auto length = std::int64_t(r.size());
    earliest = std::max<std::int64_t>(earliest + lead, 1);
    latest = std::min(latest + lead, total - length - 2);
    if (length == 0 || latest < earliest)
        return result;

    const auto* raw = reinterpret_cast<const std::int16_t*>(pcm.constData());
    std::vector<float> x(static_cast<std::size_t>(total), 0.0f);
    for (std::int64_t i = 0; i < recorded; ++i)
        x[std::size_t(i + lead)] = float(raw[i]) / 32768.0f;
    // The energy of the part of the cue placed at `at` that falls within the recording.
    const auto heardEnergy = [&](const std::vector<float>& v, std::int64_t at) {
        const auto skip = std::size_t(std::clamp<std::int64_t>(lead - at, 0, std::int64_t(v.size())));
        return dot(v.data() + skip, v.data() + skip, v.size() - skip);
    };
    const auto correlate = [&](const std::vector<float>& signal, const std::vector<float>& v, std::int64_t at) {
        return dot(signal.data() + at, v.data(), std::min<std::size_t>(v.size(), std::size_t(total - at)));
    };

    // How much of the audio's energy the cue at each alignment explains.
    std::vector<double> explained(std::size_t(latest - earliest + 1), 0);
    for (std::int64_t at = earliest; at <= latest; ++at) {
        const double c = correlate(x, r, at);
        const double energy = heardEnergy(r, at);
        explained[std::size_t(at - earliest)] = c > 0 && energy > 0 ? c * c / energy : 0;
    }
    const auto peak = std::max_element(explained.begin(), explained.end());
    const std::int64_t best = earliest + (peak - explained.begin());
    const double bestExplained = *peak;
    const auto span = std::min<std::size_t>(r.size(), std::size_t(total - best));
    const double heard = dot(x.data() + best, x.data() + best, span);
    result.presence = heard > 0 ? bestExplained / heard : 0;
    if (!(bestExplained > 0) || result.presence < presenceFloor) {
        result.outcome = CueCancellation::Outcome::absent;
        return result;
    }

    // The tones line up again every few periods (660 and 990 Hz every 3 ms), so a repeat may explain
    // as much as the true place: the speech beneath the cue's few edges, or a whole-sample lag that
    // happens to match the tones' phase better, decides between them. Every alignment that explains
    // nearly as much is taken out together (the least-squares fit of all their copies): the cue is
    // removed wherever among them it lies, with no more of the speech than what resembles these few
    // copies of the cue.
    const auto apart = std::int64_t(std::ceil(rivalApartSeconds * rate));
    const auto repeatReach = std::int64_t(std::ceil(repeatReachSeconds * rate));
    const double cueEnergy = dot(r.data(), r.data(), r.size());
    // How much of itself the cue explains `shift` samples away: only a shift at which it nearly
    // repeats is a place the speech can confuse with the true one.
    const auto likeness = [&](std::int64_t shift) {
        const auto d = std::size_t(std::llabs(shift));
        if (d >= r.size())
            return 0.0;
        const double c = dot(r.data(), r.data() + d, r.size() - d);
        return c > 0 ? c / cueEnergy : 0.0;
    };
    std::vector<std::int64_t> candidates{best};
    std::vector<std::size_t> order(explained.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return explained[a] > explained[b]; });
    double rival = 0;
    for (const std::size_t i : order) {
        if (explained[i] < candidateShare * bestExplained || candidates.size() == maxCandidates)
            break;
        const std::int64_t at = earliest + std::int64_t(i);
        const bool isPeak = (i == 0 || explained[i] >= explained[i - 1])
            && (i + 1 == explained.size() || explained[i] >= explained[i + 1]);
        const bool isApart = std::all_of(candidates.begin(), candidates.end(),
                                         [&](std::int64_t c) { return std::llabs(c - at) > apart; });
        if (!isPeak || !isApart || std::llabs(at - best) > repeatReach || likeness(at - best) < candidateShare)
            continue;
        rival = std::max(rival, explained[i] / bestExplained);
        candidates.push_back(at);
    }
    result.rival = rival;

    // The copies of the cue over the stretch they cover.
    const std::int64_t from = std::max(*std::min_element(candidates.begin(), candidates.end()) - 1, lead);
    const std::int64_t to = std::min(*std::max_element(candidates.begin(), candidates.end()) + 2 + length, total);
    const auto width = std::size_t(to - from);
    std::vector<std::vector<float>> phases{r};
    for (int p = 1; p < phaseSteps; ++p)
        phases.push_back(resampledCue(cue, rate, double(p) / phaseSteps));
    const auto placed = [&](const std::vector<float>& shape, std::int64_t at) {
        std::vector<double> copy(width, 0.0);
        for (std::int64_t n = std::max(at, from); n < std::min(at + std::int64_t(shape.size()), to); ++n)
            copy[std::size_t(n - from)] = shape[std::size_t(n - at)];
        return copy;
    };
    std::vector<std::vector<double>> copies;
    double mostExplained = -1;
    std::int64_t bestAt = best;
    int bestPhase = 0;
    for (const std::int64_t candidate : candidates) {
        // The copy at the sample and phase step near the candidate that explains the most.
        std::int64_t at = candidate;
        int phase = 0;
        double most = -1;
        for (int p = 0; p < phaseSteps; ++p) {
            for (std::int64_t a = std::max<std::int64_t>(candidate - 1, 0); a <= candidate + 1; ++a) {
                const double c = correlate(x, phases[std::size_t(p)], a);
                const double energy = heardEnergy(phases[std::size_t(p)], a);
                if (energy > 0 && c > 0 && c * c / energy > most) {
                    most = c * c / energy;
                    at = a;
                    phase = p;
                }
            }
        }
        const std::vector<float>& shape = phases[std::size_t(phase)];
        if (most > mostExplained) {
            mostExplained = most;
            result.offset = double(at - lead) - double(phase) / phaseSteps;
            result.gain = correlate(x, shape, at) / heardEnergy(shape, at);
            bestAt = at;
            bestPhase = phase;
        }
        copies.push_back(placed(shape, at));
    }
    // The best copy a step of phase either way, so that the fit can place it between the steps: at
    // full level a sixteenth of a sample off leaves more than a quiet sound beneath.
    copies.push_back(bestPhase + 1 < phaseSteps ? placed(phases[std::size_t(bestPhase + 1)], bestAt)
                                                : placed(phases[0], bestAt - 1));
    copies.push_back(bestPhase > 0 ? placed(phases[std::size_t(bestPhase - 1)], bestAt)
                                   : placed(phases[std::size_t(phaseSteps - 1)], bestAt + 1));
    const std::vector<double> heardSpan(x.begin() + from, x.begin() + to);
    const std::vector<double> evenly(width, 1.0);
    std::vector<double> inSpan = fitAndSubtract(copies, heardSpan, evenly);
    // The copies differ only at their edges, so the edges alone weigh them, and the speech there
    // weighs in too: loud speech over one edge pulls the fit off, and what it leaves at the other
    // edge (a few milliseconds of the cue, at the level the fit missed by) lands on whatever is
    // quiet there, often the first sound of a word. Fitted again with each sample weighed by how
    // little is left around it, the quiet stretches, where the cue alone speaks, decide.
    for (int pass = 0; pass < reweighedFits; ++pass)
        inSpan = fitAndSubtract(copies, heardSpan, quietWeights(inSpan, heardSpan, rate));
    double removed = 0;
    for (std::size_t n = 0; n < width; ++n)
        removed += (heardSpan[n] - inSpan[n]) * (heardSpan[n] - inSpan[n]);
    std::vector<float> residual(x);
    for (std::size_t n = 0; n < width; ++n)
        residual[std::size_t(from) + n] = float(inSpan[n]);

    // What is left must no longer hold the cue anywhere near: a room's echo or a speaker that
    // colours the cue leaves it in, and is left for the cut.
    const auto reach = std::int64_t(std::ceil(leftoverReachSeconds * rate));
    double leftover = 0;
    for (std::int64_t at = std::max(best - reach, earliest); at <= std::min(best + reach, latest); ++at)
        leftover = std::max(leftover, std::pow(correlate(residual, r, at), 2) / cueEnergy);
    const double left = dot(residual.data() + from, residual.data() + from, width);
    result.leftover = removed > 0 ? leftover / removed : 1;
    if (leftover > leftoverOfRemoved * removed && leftover > leftoverOfResidual * left) {
        result.outcome = CueCancellation::Outcome::notCancelled;
        return result;
    }
    // A capture begun while the cue sounded opens with its converter's answer to that sudden start
    // (about half the cue's value, ringing), which no copy holds: what is left there fades in
    // rather than click where the first word begins.
    if (from == lead) {
        const auto edge = std::min<std::int64_t>(std::llround(captureEdgeSeconds * rate), to - from);
        for (std::int64_t i = 0; i < edge; ++i)
            residual[std::size_t(from + i)] *= float(0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / double(edge)));
    }
    auto* out = reinterpret_cast<std::int16_t*>(pcm.data());
    for (std::int64_t i = from; i < to; ++i)
        out[i - lead] = std::int16_t(std::clamp(std::lround(residual[std::size_t(i)] * 32768.0f), -32768L, 32767L));
    result.outcome = CueCancellation::Outcome::subtracted;
    return result;
}

} // namespace AudioRecordingKit
