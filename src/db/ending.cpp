#include "db/ending.h"

#include "db/fb_api.h"
#include "db/ib_error.h"

#include <atomic>
#include <mutex>

namespace molk {

using db::FbApi;

namespace {

std::atomic<bool> ending{false};

// The open attachments, for cancelling from the thread that ends the program. A handle leaves
// the list before it is detached, so a cancel never meets a handle being detached.
std::mutex openAttachmentsMutex;
std::vector<IscHandle>& openAttachments() {
    static std::vector<IscHandle> handles;
    return handles;
}

} // namespace

namespace db {

void requireNotEnding() {
    if (ending.load())
        throw EIBClientError("The program is ending");
}

void addOpenAttachment(IscHandle handle) {
    std::lock_guard lock(openAttachmentsMutex);
    openAttachments().push_back(handle);
}

void removeOpenAttachment(IscHandle handle) {
    std::lock_guard lock(openAttachmentsMutex);
    std::erase(openAttachments(), handle);
}

} // namespace db

void BeginEnding() noexcept {
    ending.store(true);
    const FbApi* api = db::loadedFbApi();
    if (api == nullptr)
        return;
    std::lock_guard lock(openAttachmentsMutex);
    for (IscHandle handle : openAttachments()) {
        ISC_STATUS_ARRAY status{};
        // Nothing under way is no failure: the next call raises on the flag instead.
        api->cancel_operation(status, &handle, fb_cancel_raise);
    }
}

bool Ending() noexcept {
    return ending.load();
}

void ShutDownClient(unsigned timeoutMs) noexcept {
    if (const FbApi* api = db::loadedFbApi())
        api->shutdown(timeoutMs, fb_shutrsn_signal);
}

} // namespace molk
