#pragma once
// Internal to the database layer: what the components need from the ending of the program
// (see BeginEnding).

#include "db/ib.h"

namespace molk::db {

// Raises EIBClientError once the program has begun ending.
void requireNotEnding();

// The open attachments, which BeginEnding cancels. A handle leaves the list before it is
// detached, so a cancel never meets a handle being detached.
void addOpenAttachment(IscHandle handle);
void removeOpenAttachment(IscHandle handle);

} // namespace molk::db
