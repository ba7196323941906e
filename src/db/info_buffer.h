#pragma once
// Internal to the database layer (and its tests): decoding the answers to database
// information requests.

#include <string>
#include <string_view>
#include <vector>

namespace molk {

// Decodes the answer to an isc_info_user_names request, bounds-checked; raises
// EIBClientError on a malformed buffer. `truncated` tells whether the answer was cut short.
std::vector<std::string> decodeUserNames(std::string_view buffer, bool* truncated = nullptr);
// Decodes the answer to an isc_info_attachment_id request, bounds-checked; 0 when it holds none.
long decodeAttachmentId(std::string_view buffer) noexcept;

} // namespace molk
