// The progress bar: stepping past its maximum starts it over, and it draws at most every
// kRepaintIntervalMs while it counts every step.

#include "widgets/controls.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

namespace molk {
namespace {

struct WrapCase {
    int min;
    int max;
    int step;
    int from;
    std::vector<int> positions; // after each StepIt
};

TEST(ProgressBar, SteppingPastTheMaximumStartsOver) {
    for (const WrapCase& c : {
             WrapCase{0, 96, 1, 94, {95, 96, 1, 2}}, // 97 is one past the span of 96
             WrapCase{0, 10, 3, 6, {9, 2, 5, 8, 1}}, // 12 -> 2, 11 -> 1
             WrapCase{0, 10, 10, 0, {10, 0, 10}},    // a whole span past the end: the minimum
             WrapCase{5, 15, 4, 13, {7, 11, 15, 9}}, // counted from the minimum: 17 -> 5 + 12 % 10
             WrapCase{0, 0, 1, 0, {0, 0}},           // no span: the minimum
             WrapCase{0, 10, -4, 5, {1, 0, 0}},      // a backward step stops at the minimum
             WrapCase{0, 10, 25, 0, {5, 0, 5}},      // more than one span at once
         }) {
        SCOPED_TRACE(::testing::Message()
                     << c.min << ".." << c.max << " step " << c.step << " from " << c.from);
        TProgressBar bar;
        bar.setMinimum(c.min);
        bar.SetMax(c.max);
        bar.SetStep(c.step);
        bar.SetPosition(c.from);
        std::vector<int> positions;
        for (std::size_t i = 0; i < c.positions.size(); ++i) {
            bar.StepIt();
            positions.push_back(bar.Position());
        }
        EXPECT_EQ(positions, c.positions);
    }
}

TEST(ProgressBar, PositionIsKeptInsideTheRange) {
    TProgressBar bar;
    bar.SetMax(96);
    bar.SetPosition(200);
    EXPECT_EQ(bar.Position(), 96);
    bar.SetPosition(-3);
    EXPECT_EQ(bar.Position(), 0);
    bar.SetPosition(50);
    bar.SetMax(20);
    EXPECT_EQ(bar.Position(), 20);
    EXPECT_EQ(bar.value(), 20);
}

TEST(ProgressBar, StepsDrawOnceAnIntervalAndTheRestCatchesUpInTheLoop) {
    TProgressBar bar;
    bar.SetMax(1000000000); // no wrap-around within the test
    bar.setVisible(true);
    bar.SetPosition(0); // drawn now: the interval starts over

    // Steps within the interval count but do not draw.
    for (int i = 0; i < 50; ++i)
        bar.StepIt();
    EXPECT_EQ(bar.Position(), 50);
    EXPECT_EQ(bar.value(), 0);
    EXPECT_EQ(bar.stepRepaints(), 0);
    // Once the event loop runs, the drawn bar catches up.
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.value(), 50);
    EXPECT_EQ(bar.stepRepaints(), 0);

    // The first step after the interval draws at once, without the loop.
    QThread::msleep(TProgressBar::kRepaintIntervalMs + 20);
    bar.StepIt();
    EXPECT_EQ(bar.value(), 51);
    EXPECT_EQ(bar.stepRepaints(), 1);
    EXPECT_GT(bar.stepRepaintNs(), 0);

    // Steps without a pause for a while: every one counted, at most one drawing an interval.
    QElapsedTimer running;
    running.start();
    int steps = 0;
    while (running.elapsed() < 3 * TProgressBar::kRepaintIntervalMs + 50) {
        bar.StepIt();
        ++steps;
    }
    const qint64 elapsed = running.elapsed();
    EXPECT_EQ(bar.Position(), 51 + steps);
    const int drawings = bar.stepRepaints() - 1;
    EXPECT_GE(drawings, 1);
    EXPECT_LE(drawings, elapsed / TProgressBar::kRepaintIntervalMs + 1)
        << steps << " steps in " << elapsed << " ms";
    EXPECT_LT(drawings, steps / 10);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.value(), bar.Position());
}

} // namespace
} // namespace molk
