/*
 * Checks, tick by tick, the image numbers the copy animation gives for its source and for its
 * target, each as one whole sequence, so that a phase one tick too long or too short fails.
 */
#include "utilities/cardell/copy_animation.h"

#include <gtest/gtest.h>

#include <vector>

namespace veltrane::cardell {
namespace {

TEST(CopyAnimation, SourcePlaysPausesAndStartsAgain) {
    CopyAnimation a;
    a.StartSource(false);
    std::vector<int> shown;
    // 48 ticks: one full round of 47, and one more to see it start again at 12.
    for (int i = 0; i < 26 + 16 + 5 + 1; ++i) shown.push_back(a.SourceTick());
    std::vector<int> expected;
    for (int image = 12; image <= 37; ++image) expected.push_back(image);
    for (int i = 0; i < 16; ++i) expected.push_back(-1);
    for (int image = 39; image <= 43; ++image) expected.push_back(image);
    expected.push_back(12);
    EXPECT_EQ(shown, expected);
    a.StartSource(true);
    EXPECT_EQ(a.SourceTick(), 39);
}

TEST(CopyAnimation, TargetCountsDown) {
    CopyAnimation a;
    a.StartTarget();
    std::vector<int> shown;
    for (int i = 0; i < 34; ++i) shown.push_back(a.TargetTick());
    // 31..26 show image 12, 25..16 show 44..53, 15..0 show 27..12, then round again.
    std::vector<int> expected(6, 12);
    // The images fall with the count: 53 at t = 25, 44 at t = 16.
    for (int t = 25; t >= 16; --t) expected.push_back(t + 16 + 12);
    for (int t = 15; t >= 0; --t) expected.push_back(t + 12);
    expected.push_back(12);
    expected.push_back(12);
    EXPECT_EQ(shown, expected);
}

}  // namespace
}  // namespace veltrane::cardell
