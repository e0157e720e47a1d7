// Note-to-period arithmetic of the linear and the Amiga frequency tables.
// Provides: linearPeriod, amigaPeriod. Depends on: the C library's pow.
#include "player/pitch.h"

#include <cmath>

namespace {

// 1/12 as the single-precision constant the reference arithmetic uses; the rest runs in double.
constexpr float oneTwelfth = 1.0f / 12.0f;

// Amiga period of the note `132 - exponent`: the table's periods are 13.375 x 2^(exponent/12).
int32_t amigaTablePeriod(int64_t exponent) {
    double period =
        std::pow(2.0, static_cast<double>(exponent) * static_cast<double>(oneTwelfth)) * 13.375;
    // Only notes far below 0 (never produced by a pattern) get this large; keep the conversion
    // defined.
    if (!(period < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(period);
}

}  // namespace

int32_t linearPeriod(int32_t note, int32_t finetune) {
    // Unsigned so that absurd notes wrap instead of overflowing.
    uint32_t period =
        7680u - 64u * static_cast<uint32_t>(note) - static_cast<uint32_t>(finetune / 2);
    return static_cast<int32_t>(period);
}

int32_t amigaPeriod(int32_t note, int32_t finetune) {
    int64_t n = note;  // wide, so that no note overflows the exponent
    int64_t base = amigaTablePeriod(132 - n);
    // A downward finetune moves toward the note below; note 0 scales it by the note above instead.
    if (finetune < 0 && n != 0) {
        int64_t lower = amigaTablePeriod(133 - n);
        return static_cast<int32_t>(base + (base - lower) * -static_cast<int64_t>(finetune) / -128);
    }
    int64_t higher = amigaTablePeriod(131 - n);
    return static_cast<int32_t>(base + (base - higher) * finetune / -128);
}
