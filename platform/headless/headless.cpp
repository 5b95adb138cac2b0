// Headless backend: clock, message boxes and presentation. Resources, temporary files and the
// virtual sound device live in the other headless_*.cpp files and are wired in here.
#include "platform/headless/headless.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "platform/common/table_resources.h"
#include "platform/headless/headless_internal.h"

namespace {

// State shared by the backend's callbacks and the test accessors below. tickMs is atomic because
// any thread reads the clock, and messages is guarded by messageLock; the frame fields and flags
// are read and written without a lock.
struct HeadlessState {
    std::atomic<uint32_t> tickMs{0};
    std::mutex messageLock;
    std::vector<HeadlessMessage> messages;
    bool echo = true;
    std::vector<uint16_t> lastFrame;
    uint32_t presentCount = 0;
    bool presentFails = false;
};

// A function-local static, built on first use, so every callback and accessor shares one instance.
HeadlessState& State() {
    static HeadlessState state;
    return state;
}

uint32_t TickMs() { return State().tickMs.load(std::memory_order_relaxed); }

// Sleeping passes virtual time; a short real yield keeps polling threads from spinning hard.
void SleepMs(uint32_t ms) {
    // Virtual time moves by exactly ms, so a test sees the clock advance without waiting.
    State().tickMs.fetch_add(ms, std::memory_order_relaxed);
    std::this_thread::yield();
}

// The nothrow new gives null when the allocation fails, which is how startThread reports failure.
void* StartThread(void (*body)(void*), void* arg) { return new (std::nothrow) std::thread(body, arg); }

// The handle is the heap std::thread from StartThread; it is deleted here, so it must not be used
// again.
void JoinThread(void* thread) {
    auto* t = static_cast<std::thread*>(thread);
    t->join();
    delete t;
}

void MessageBox(const char* text, const char* caption) {
    HeadlessState& s = State();
    std::lock_guard<std::mutex> guard(s.messageLock);
    // A null text or caption is recorded as an empty string.
    s.messages.push_back({text ? text : "", caption ? caption : ""});
    if (s.echo) std::fprintf(stderr, "[%s] %s\n", caption ? caption : "", text ? text : "");
}

// Copies a full 640x480 frame (307200 pixels), so pixels must hold that many. While presentFails
// is set, nothing is copied and presentCount stays as it was.
bool PresentFrame(const uint16_t* pixels, OutputMode) {
    HeadlessState& s = State();
    if (s.presentFails) return false;
    s.lastFrame.assign(pixels, pixels + 640 * 480);
    s.presentCount++;
    return true;
}

Platform MakePlatform() {
    Platform p = {};
    p.tickMs = TickMs;
    p.sleepMs = SleepMs;
    // Left null, so PlatformRaiseThreadPriority does nothing.
    p.raiseThreadPriority = nullptr;
    p.startThread = StartThread;
    p.joinThread = JoinThread;
    p.messageBox = MessageBox;
    p.presentFrame = PresentFrame;
    HeadlessAddResources(p);
    return p;
}

}  // namespace

const Platform* HeadlessPlatform() {
    // Built once on the first call; every call returns the same record.
    static const Platform platform = MakePlatform();
    return &platform;
}

void HeadlessSetTickMs(uint32_t ms) { State().tickMs.store(ms, std::memory_order_relaxed); }
// Unsigned addition, so the clock wraps modulo 2^32 like a real tick counter.
void HeadlessAdvanceMs(uint32_t ms) { State().tickMs.fetch_add(ms, std::memory_order_relaxed); }

// Returned without taking messageLock.
const std::vector<HeadlessMessage>& HeadlessMessages() { return State().messages; }
void HeadlessClearMessages() {
    std::lock_guard<std::mutex> guard(State().messageLock);
    State().messages.clear();
}
void HeadlessSetMessageEcho(bool echo) { State().echo = echo; }

// Null until a present has succeeded.
const uint16_t* HeadlessLastFrame() { return State().lastFrame.empty() ? nullptr : State().lastFrame.data(); }
uint32_t HeadlessPresentCount() { return State().presentCount; }
void HeadlessSetPresentFails(bool fails) { State().presentFails = fails; }

void HeadlessAddResource(const char* type, const char* name, const void* bytes, uint32_t size) {
    AddTableResource(type, name, bytes, size);
}
void HeadlessRemoveAddedResources() { RemoveAddedTableResources(); }
