#pragma once
// START on a database that fails the update at a chosen place: the case table's row type
// and the check that every such case goes through.

#include "fault_support.h"
#include "private_server.h"

#include <memory>
#include <ostream>

namespace molk::test {

struct RunFault {
    const char* name;
    const char* point; // the armed fault point; empty for a fault in the data alone
    Action action;
    int failingStep;
    int bar;                   // where the progress bar stands after the failure
    BoxKind reportKind;        // the first box's, as failedRunBoxes takes it
    const char* reportText;    // part of the first box
    const char* faultSql = ""; // a fault in the data, made before the run
    const char* healSql = "";  // what takes that fault away again
};

inline void PrintTo(const RunFault& c, std::ostream* os) {
    *os << c.name;
}
std::string caseName(const ::testing::TestParamInfo<RunFault>& info);

class RunFaults : public WindowTest, public ::testing::WithParamInterface<RunFault> {
protected:
    // The whole case: the failing run, the database it leaves, and the next START once the
    // fault is gone. Cuts and stalls go through a private server, the rest opens the file.
    void checkCase();

private:
    std::unique_ptr<PrivateServer> server_;
};

} // namespace molk::test
