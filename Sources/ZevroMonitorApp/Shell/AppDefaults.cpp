#include "ZevroMonitorApp/Shell/AppDefaults.h"

#include <mutex>

#include "Platform/Defaults/UserDefaults.h"

namespace zevro {
namespace {

struct Stores {
    std::mutex mutex;
    std::shared_ptr<platform::UserDefaults> overrideStore;
    std::shared_ptr<platform::UserDefaults> sessionStore;
};

Stores& stores() {
    static Stores instance;
    return instance;
}

}  // namespace

std::shared_ptr<platform::UserDefaults> AppDefaults::current() {
    Stores& s = stores();
    {
        std::lock_guard guard(s.mutex);
        if (s.overrideStore) return s.overrideStore;
        if (s.sessionStore) return s.sessionStore;
    }
    return platform::UserDefaults::standard();
}

std::shared_ptr<platform::UserDefaults> AppDefaults::overrideStore() {
    std::lock_guard guard(stores().mutex);
    return stores().overrideStore;
}

void AppDefaults::setOverrideStore(std::shared_ptr<platform::UserDefaults> store) {
    std::lock_guard guard(stores().mutex);
    stores().overrideStore = std::move(store);
}

std::shared_ptr<platform::UserDefaults> AppDefaults::sessionStore() {
    std::lock_guard guard(stores().mutex);
    return stores().sessionStore;
}

void AppDefaults::setSessionStore(std::shared_ptr<platform::UserDefaults> store) {
    std::lock_guard guard(stores().mutex);
    stores().sessionStore = std::move(store);
}

}  // namespace zevro
