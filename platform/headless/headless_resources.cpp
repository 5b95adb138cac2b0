// Headless resources: the linked table of embedded assets, and private temporary directories.
#include "platform/headless/headless_internal.h"
#include "platform/common/table_resources.h"
#if KVD_HAVE_POSIX_FILES
#include "platform/posix/posix_files.h"
#endif

void HeadlessAddResources(Platform& p) {
    AddTableResources(p);
#if KVD_HAVE_POSIX_FILES
    PosixAddTempFiles(p);
#endif
}
