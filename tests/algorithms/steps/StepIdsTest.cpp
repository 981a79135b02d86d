/*
 * Pins the step table's lookups to expected values: the weights of ids, which ids can be run, and
 * how SchemeProgress turns a list of ids into percent marks. Ids outside the table are asked for
 * too, and must give weight 0 or count as not runnable.
 */
#include "algorithms/steps/StepIds.h"

#include <gtest/gtest.h>

#include <vector>

TEST(StepIds, WeightsFollowTheTable)
{
    struct Case {
        uint16_t id;
        int weight;
    };
    const Case cases[] = {{2, 2},   {5, 2},    {13, 5},  {23, 5},  {1, 8},  {19, 8},   {8, 15},
                          {12, 15}, {31, 15},  {24, 25}, {34, 25}, {25, 35}, {27, 35}, {28, 40},
                          {35, 40}, {29, 80},  {32, 120}, {36, 0}, {37, 0}, {38, 0},   {6, 0},
                          {33, 0},  {0, 0},    {39, 0}};
    for (const Case& c : cases) EXPECT_EQ(StepWeight(c.id), c.weight) << "id " << c.id;
}

TEST(StepIds, OnlyNamedIdsAreRunnable)
{
    for (uint16_t id : {0, 6, 7, 9, 11, 16, 17, 33, 39, 65535}) EXPECT_FALSE(IsRunnableStep(id)) << id;
    int named = 0;
    for (uint16_t id = 1; id <= 38; ++id) named += IsRunnableStep(id) ? 1 : 0;
    // Ids 1 to 38 less the seven unnamed ones in the list above (6, 7, 9, 11, 16, 17, 33) leave
    // 31.
    EXPECT_EQ(named, 31);
    ASSERT_NE(FindStep(STEP_CHROMAKEY), nullptr);
    EXPECT_EQ(FindStep(STEP_CHROMAKEY)->blockSize, 360);
    EXPECT_EQ(FindStep(STEP_CHROMAKEY)->historyKey, nullptr);
    EXPECT_EQ(FindStep(STEP_BLUR)->form, StepBlockForm::Fixed);
    EXPECT_TRUE(FindStep(STEP_IMAGE_SIZE)->documentKind);
}

TEST(StepIds, SchemeProgressShares)
{
    // One brightness/contrast step: 5 of a total of 6.
    const std::vector<uint16_t> one = {STEP_BRIGHTNESS_CONTRAST};
    SchemeProgress p1(one);
    EXPECT_EQ(p1.Total(), 6);
    EXPECT_EQ(p1.UpperEnd(0), 83);

    // Weight-0 steps add nothing.
    const std::vector<uint16_t> mixed = {STEP_SKIN_CLEAN, STEP_BLUR, STEP_CHROMAKEY, STEP_ROTATE_LEFT};
    SchemeProgress p2(mixed);
    // The weights 0 + 35 + 0 + 2 make 37 and the total is one more, so the last step ends at 3700
    // / 38 = 97, not at 100.
    EXPECT_EQ(p2.Total(), 38);
    EXPECT_EQ(p2.UpperEnd(0), 0);
    EXPECT_EQ(p2.UpperEnd(1), 35 * 100 / 38);
    EXPECT_EQ(p2.UpperEnd(2), 35 * 100 / 38);
    EXPECT_EQ(p2.UpperEnd(3), 37 * 100 / 38);
}
