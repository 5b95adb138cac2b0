#include "video/present.h"

#include "app/run_config.h"
#include "app/run_state.h"
#include "platform/platform.h"

void PresentFrame(const uint16_t* frame) {
    const Platform& p = CurrentPlatform();
    if (!p.presentFrame) return;
    if (!p.presentFrame(frame, runConfig.outputMode) && runConfig.outputMode == OutputMode::DirectDrawFullscreen)
        running.store(0, std::memory_order_relaxed);
}
