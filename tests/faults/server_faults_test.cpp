// START while the tool's attachment is cut by another one, or while the server dies.

#include "run_faults.h"

namespace molk::test {
namespace {

using ServerFaults = RunFaults;

TEST_P(ServerFaults, StepIsAllOrNothingAndTheNextStartFinishes) {
    checkCase();
}

// The statement under way when the cut comes still finishes; the next call finds the
// attachment gone, and so does the rollback, whose failure nothing catches. The next START
// lets the dead connection go without a word and connects afresh.
#define CUT(point, step, bar)                                                                                \
    RunFault {                                                                                               \
        "cut_" point, point, Action::Cut, step, bar, BoxKind::Error, "connection shutdown"                   \
    }
// Firebird (3.0.11) answers a commit during which the attachment is cut with success, and
// commits nothing: the attachment, asked once more, tells the loss, and the step fails as
// if the commit had been refused.
#define CUT_COMMIT(point, step, bar)                                                                         \
    RunFault {                                                                                               \
        "cut_" point, point, Action::Cut, step, bar, BoxKind::Message, "connection shutdown"                 \
    }
#define KILL(point, step, bar)                                                                               \
    RunFault {                                                                                               \
        "kill_" point, point, Action::Stall, step, bar, BoxKind::Message,                                    \
            "Error reading data from the connection"                                                         \
    }

INSTANTIATE_TEST_SUITE_P(
    Faults, ServerFaults,
    ::testing::Values(CUT("nds-start", 1, 1), CUT("nds-middle", 1, 48), CUT_COMMIT("nds-commit", 1, 96),
                      CUT("alter-start", 2, 96), CUT("alter-last", 2, 96), CUT_COMMIT("alter-commit", 2, 96),
                      CUT("cert-start", 3, 1), CUT("cert-middle", 3, 4), CUT_COMMIT("cert-commit", 3, 7),
                      KILL("nds-start", 1, 0), KILL("nds-middle", 1, 47), KILL("nds-commit", 1, 96),
                      KILL("alter-start", 2, 96), KILL("alter-last", 2, 96), KILL("alter-commit", 2, 96),
                      KILL("cert-start", 3, 96), KILL("cert-middle", 3, 3), KILL("cert-commit", 3, 7)),
    caseName);

} // namespace
} // namespace molk::test
