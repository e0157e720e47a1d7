// Note-to-period arithmetic of both frequency tables.
#include <gtest/gtest.h>

#include "player/pitch.h"

namespace {

struct PeriodCase {
    int32_t note;
    int32_t finetune;
    int32_t period;
};

TEST(AmigaPeriod, FollowsTheTableAndInterpolatesFinetune) {
    // clang-format off
    const PeriodCase cases[] = {
        {48, 0, 1712},    {49, 0, 1615},   {60, 0, 856},     {0, 0, 27392},  {95, 0, 113},
        {48, 127, 1616},  {48, -128, 1813},                  // toward the note above / below
        {95, -128, 120},  {1, -128, 27392},                  // a whole semitone down is the note below
        {48, 1, 1712},    {48, -1, 1712},                    // the quotient truncates toward zero
        {48, 2, 1711},    {48, -2, 1713},
        {0, 127, 25867},  {0, -128, 28930},                  // note 0 scales both by the note above
    };
    // clang-format on
    for (const PeriodCase& c : cases)
        EXPECT_EQ(amigaPeriod(c.note, c.finetune), c.period)
            << "note " << c.note << " finetune " << c.finetune;
}

TEST(LinearPeriod, SixtyFourUnitsPerSemitoneWithHalvedFinetune) {
    // clang-format off
    const PeriodCase cases[] = {
        {48, 0, 4608},   {0, 0, 7680},     {95, 0, 1600},  {255, 0, -8640},
        {48, 127, 4545}, {48, -128, 4672},
        {48, -1, 4608},  {48, -3, 4609},  {48, 3, 4607},  // finetune / 2 truncates toward zero
    };
    // clang-format on
    for (const PeriodCase& c : cases)
        EXPECT_EQ(linearPeriod(c.note, c.finetune), c.period)
            << "note " << c.note << " finetune " << c.finetune;
}

}  // namespace
