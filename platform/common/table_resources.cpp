// The four resource steps over the linked table. A found resource is its table entry; loading
// and locking hand it on, so each step fails (returns null or 0) exactly when it is given
// nothing, as the Windows calls do when an earlier step failed.
#include "platform/common/table_resources.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "resources/embedded.h"

namespace {

struct ExtraResource {
    std::string type;
    std::string name;
    std::vector<unsigned char> bytes;
    EmbeddedResource entry;
};

struct TableState {
    std::mutex lock;
    std::deque<ExtraResource> extras;   // a deque keeps entries in place as it grows
};

TableState& State() {
    static TableState state;
    return state;
}

// Resource names and types match without regard to ASCII case, as Windows matches them.
bool SameName(const char* a, const char* b) {
    for (;; a++, b++) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'a' && ca <= 'z') ca = static_cast<unsigned char>(ca - 32);
        if (cb >= 'a' && cb <= 'z') cb = static_cast<unsigned char>(cb - 32);
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

const void* FindResource(const char* type, const char* name) {
    TableState& s = State();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        for (auto it = s.extras.rbegin(); it != s.extras.rend(); ++it) {
            if (SameName(it->entry.type, type) && SameName(it->entry.name, name)) return &it->entry;
        }
    }
    for (int i = 0; i < embeddedResourceCount; i++) {
        const EmbeddedResource& e = embeddedResources[i];
        if (SameName(e.type, type) && SameName(e.name, name)) return &e;
    }
    return nullptr;
}

const void* LoadResource(const void* found) { return found; }

const void* LockResource(const void* loaded) {
    // An empty resource still locks to a valid address.
    static const unsigned char empty = 0;
    if (!loaded) return nullptr;
    const EmbeddedResource* e = static_cast<const EmbeddedResource*>(loaded);
    return e->data ? static_cast<const void*>(e->data) : &empty;
}

uint32_t SizeofResource(const void* found) {
    return found ? static_cast<const EmbeddedResource*>(found)->size : 0;
}

intptr_t ModuleHandle() { return 4194304; }

}  // namespace

void AddTableResources(Platform& p) {
    p.findResource = FindResource;
    p.loadResource = LoadResource;
    p.lockResource = LockResource;
    p.sizeofResource = SizeofResource;
    p.moduleHandle = ModuleHandle;
}

void AddTableResource(const char* type, const char* name, const void* bytes, uint32_t size) {
    TableState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    ExtraResource& r = s.extras.emplace_back();
    r.type = type;
    r.name = name;
    const unsigned char* at = static_cast<const unsigned char*>(bytes);
    r.bytes.assign(at, at + size);
    r.entry = {r.type.c_str(), r.name.c_str(), r.bytes.empty() ? nullptr : r.bytes.data(), size};
}

void RemoveAddedTableResources() {
    TableState& s = State();
    std::lock_guard<std::mutex> guard(s.lock);
    s.extras.clear();
}
