// START on databases whose server refuses a statement or a commit of one step, at its
// start, in its middle or at its end: by a trigger of the test's, or by the data itself.

#include "run_faults.h"

namespace molk::test {
namespace {

using RefusedRuns = RunFaults;

TEST_P(RefusedRuns, StepIsAllOrNothingAndTheNextStartFinishes) {
    checkCase();
}

#define REFUSED(point, step, bar)                                                                            \
    RunFault {                                                                                               \
        "refused_" point, point, Action::Refuse, step, bar, BoxKind::Message, "refused at " point            \
    }
// A text that fills its column, so that its rewrite (one character longer per '#') no longer fits.
#define TOO_LONG(id) "UPDATE DNewOchrOs SET ParamOchr = RPAD(ParamOchr, 500, 'x') WHERE Id = " #id ";"
#define FITS_AGAIN(id) "UPDATE DNewOchrOs SET ParamOchr = TRIM(TRAILING 'x' FROM ParamOchr) WHERE Id = " #id

INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedRuns,
    ::testing::Values(
        REFUSED("nds-start", 1, 0), REFUSED("nds-middle", 1, 47), REFUSED("nds-last", 1, 95),
        REFUSED("nds-commit", 1, 96), REFUSED("alter-start", 2, 96), REFUSED("alter-last", 2, 96),
        REFUSED("alter-commit", 2, 96), REFUSED("cert-start", 3, 96), REFUSED("cert-middle", 3, 3),
        REFUSED("cert-last", 3, 6), REFUSED("cert-commit", 3, 7),
        RunFault{"conflict_early", "", Action::Refuse, 1, 6, BoxKind::Message, "PRIMARY or UNIQUE KEY",
                 "INSERT INTO DCZYNN (Id, Nazwa) VALUES (1959, 'taken');",
                 "DELETE FROM DCZYNN WHERE Id = 1959"},
        RunFault{"conflict_late", "", Action::Refuse, 1, 94, BoxKind::Message, "PRIMARY or UNIQUE KEY",
                 "INSERT INTO DSYNCHEM VALUES (1389, 903, 'taken');", "DELETE FROM DSYNCHEM WHERE Id = 1389"},
        RunFault{"column_exists", "", Action::Refuse, 2, 96, BoxKind::Message, "DOZWCZAS",
                 "ALTER TABLE PMKLMZIM ADD DozwCzas VARCHAR(16);", "ALTER TABLE PMKLMZIM DROP DozwCzas"},
        RunFault{"text_too_long_first", "", Action::Refuse, 3, 96, BoxKind::Message, "truncation",
                 TOO_LONG(4), FITS_AGAIN(4)},
        RunFault{"text_too_long_last", "", Action::Refuse, 3, 6, BoxKind::Message, "truncation", TOO_LONG(9),
                 FITS_AGAIN(9)}),
    caseName);

} // namespace
} // namespace molk::test
