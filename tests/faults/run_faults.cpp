/*
 * Runs one fault case from start to finish. Reference digests come first: the database before the
 * failing step, and after all three steps with the fault healed. Then START runs into the fault,
 * and the report, the bar and the database are checked against the first reference. After
 * disarming and healing, a second START must report no change when step 3 failed, and otherwise
 * finish with the second reference. server_ must outlive every use of hostPort(), path() and
 * restart(), so it is held until the fixture goes.
 */
#include "run_faults.h"

#include <algorithm>
#include <sstream>

namespace molk::test {

// gtest accepts only letters, digits and '_' in parameter names, so a point such as "nds-start"
// becomes "nds_start".
std::string caseName(const ::testing::TestParamInfo<RunFault>& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

void RunFaults::checkCase() {
    const RunFault& c = GetParam();
    // Refused cases open the file directly; cuts and stalls need a server that the test can cut
    // off or kill. Without one, the fault points get an empty host.
    const bool viaServer = c.action != Action::Refuse;
    if (viaServer)
        server_ = std::make_unique<PrivateServer>();
    const std::filesystem::path db = freshSampleDb(c.name);
    installFaultPoints(db, c.point, c.action, viaServer ? server_->hostPort() : "", c.faultSql);
    const std::string disarm = "DELETE FROM FAULT_ARMED;";
    // For failingStep 3 this is the digest stateAfterSteps gives for 2 steps, and for step 1 the
    // one for 0. The failed run must leave exactly that state.
    const Digest beforeStep = stateAfterSteps(db, c.failingStep - 1, disarm);
    const Digest updated = stateAfterSteps(db, 3, disarm + c.healSql);
    // Building the references must raise no box; one here would also be counted by the checks
    // below.
    ASSERT_TRUE(boxes.empty()) << describe(boxes);
    const std::string database = viaServer ? server_->path(db) : db.string();

    makeWindowFor(database);
    // killer.stop() is true only when the kill followed a self-connection, not the 30-second
    // timeout.
    if (c.action == Action::Stall) {
        KillOnStall killer(*server_);
        pressStart();
        EXPECT_TRUE(killer.stop()) << "the server was killed without a stall: " << describe(boxes);
        // The server that starts on the files after the crash finds them sound.
        server_->restart();
        const CommandResult validated =
            runCommand({"gfix", "-v", "-full", "-user", "VEMT", "-password", "tupe", database});
        EXPECT_EQ(validated.exitCode, 0) << validated.output;
        // Pages the killed server had allocated but not yet used are warnings, not damage.
        std::istringstream lines(validated.output);
        for (std::string line; std::getline(lines, line);) {
            // Each summary count line of gfix must speak of warnings, not errors.
            if (line.find("Number of") != std::string::npos) {
                EXPECT_NE(line.find("warnings"), std::string::npos) << validated.output;
            }
        }
    } else {
        pressStart();
    }

    ASSERT_TRUE(failedRunBoxes(boxes, c.reportKind, c.reportText, c.failingStep));
    // The Error boxes of cut cases are not checked here, since after a cut the transaction and
    // connection state is left for the next START to deal with.
    if (c.reportKind == BoxKind::Message) {
        EXPECT_FALSE(window->IBTrans->InTransaction());
        EXPECT_FALSE(window->IBDB->Connected());
    }
    EXPECT_EQ(window->ProgressBar->Position(), c.bar);
    // An empty difference means the failing step was undone completely.
    EXPECT_EQ(differences(wholeDigest(database), beforeStep), "");

    disarmFaultPoints(database);
    // healSql defaults to "", so its first character tells whether the case has a data fault to
    // take away.
    if (*c.healSql != '\0')
        execute(database, c.healSql);
    if (c.failingStep == 3) {
        // Both columns are there: the run cannot tell an unfinished rewrite from '#' texts the
        // product stored since, so it leaves the database alone.
        const Digest beforeNext = wholeDigest(database);
        boxes.clear();
        pressStart();
        ASSERT_EQ(boxes.size(), 1u) << describe(boxes);
        EXPECT_EQ(boxes[0].text, kNoChangeText);
        EXPECT_EQ(differences(wholeDigest(database), beforeNext), "");
        return;
    }
    boxes.clear();
    pressStart();
    ASSERT_EQ(boxes.size(), 1u) << describe(boxes);
    EXPECT_EQ(boxes[0].text, kSuccessText);
    EXPECT_EQ(differences(wholeDigest(database), updated), "");
}

} // namespace molk::test
