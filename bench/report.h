#pragma once
// The benchmark's figures as a Markdown block: the machine, the table, the window's start-up
// and each target met or missed.

#include "measure.h"

#include <string>

namespace molk::bench {

std::string reportMarkdown(const Results& results);

} // namespace molk::bench
