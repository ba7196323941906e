/*
 * Walks the item format of a database information answer: each item is a tag byte, a two-byte
 * little-endian length and that many data bytes, and the answer ends with an end or truncated tag.
 * decodeUserNames keeps one name per user-names item, while decodeAttachmentId reads only a
 * leading attachment-id item.
 */
#include "db/info_buffer.h"

#include "db/fb_api.h"
#include "db/ib_error.h"

namespace molk {

std::vector<std::string> decodeUserNames(std::string_view buffer, bool* truncated) {
    std::vector<std::string> names;
    if (truncated != nullptr)
        *truncated = false;
    std::size_t pos = 0;
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(buffer[i]); };
    while (pos < buffer.size()) {
        const unsigned char item = byteAt(pos);
        if (item == isc_info_end)
            return names;
        if (item == isc_info_truncated) {
            if (truncated != nullptr)
                *truncated = true;
            return names;
        }
        if (pos + 3 > buffer.size())
            throw EIBClientError("Malformed database information");
        // The low byte comes first: bytes 0x05 0x01 give 5 + 256 = 261.
        const std::size_t length = byteAt(pos + 1) | (static_cast<std::size_t>(byteAt(pos + 2)) << 8);
        pos += 3;
        if (pos + length > buffer.size())
            throw EIBClientError("Malformed database information");
        if (item == isc_info_user_names) {
            // The data is a name-length byte and then the name, so a length of 6 with a leading
            // byte of 5 yields a 5-byte name; a leading byte above length - 1 is refused.
            if (length < 1 || byteAt(pos) + 1u > length)
                throw EIBClientError("Malformed database information");
            names.emplace_back(buffer.substr(pos + 1, byteAt(pos)));
        } else if (item == isc_info_error) {
            throw EIBClientError("The server cannot report the attached users");
        }
        // Items with other tags are stepped over by their length.
        pos += length;
    }
    // The server always ends its answer; running off the buffer means it was cut.
    if (truncated != nullptr)
        *truncated = true;
    return names;
}

long decodeAttachmentId(std::string_view buffer) noexcept {
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(buffer[i]); };
    if (buffer.size() < 3 || byteAt(0) != isc_info_attachment_id)
        return 0;
    const std::size_t length = byteAt(1) | (static_cast<std::size_t>(byteAt(2)) << 8);
    // A zero length, more than eight bytes, or data running past the buffer all give 0.
    if (length < 1 || length > 8 || 3 + length > buffer.size())
        return 0;
    // A little-endian integer of `length` bytes.
    unsigned long value = 0;
    // Walks from the last byte down, so the last byte ends up most significant: bytes 0x01 0x02
    // give 0x0201 = 513.
    for (std::size_t i = length; i-- > 0;)
        value = (value << 8) | byteAt(3 + i);
    return static_cast<long>(value);
}

} // namespace molk
