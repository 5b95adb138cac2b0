#include "app/kvdplay/playlist.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/kvdplay/system.h"
#include "player/kvdplayer.h"

namespace {

constexpr int MAX_DEPTH = 8;          // playlists naming playlists: a loop ends here
constexpr int HEAD_BYTES = 2048;
constexpr int MOD_SIGNATURE_END = 1084;   // the latest signature of the formats read ends here

bool IsPlaylist(const std::string& path) {
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    const char* ext = path.c_str() + dot;
    return strcasecmp(ext, ".m3u") == 0 || strcasecmp(ext, ".m3u8") == 0;
}

// A folder lists only modules: files named as one, or whose first bytes (enough of them to
// show every format's signature) could begin one.
bool LooksLikeModule(const std::string& path) {
    static const char* const EXTENSIONS[] = {".xm", ".mod", ".s3m", ".it"};
    const size_t dot = path.rfind('.');
    for (const char* e : EXTENSIONS)
        if (dot != std::string::npos && strcasecmp(path.c_str() + dot, e) == 0) return true;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t head[HEAD_BYTES];
    const size_t n = fread(head, 1, sizeof head, f);
    fclose(f);
    return n >= MOD_SIGNATURE_END && PlayerMayBeModule(head, int64_t(n));
}

std::string Folder(const std::string& path) {
    const size_t slash = path.find_last_of(PATH_SEPARATORS);
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A name that does not start from a playlist's folder: "/x", and on Windows "\\x" and "C:x".
bool IsAbsolute(const std::string& path) {
    if (!path.empty() && std::strchr(PATH_SEPARATORS, path[0])) return true;
    return PATH_SEPARATORS[1] && path.size() >= 2 && path[1] == ':';
}

bool Expand(const std::string& path, int depth, std::vector<std::string>* files, std::string* message);

bool ExpandFolder(const std::string& path, std::vector<std::string>* files, std::string* message) {
    std::vector<std::string> names;
    if (!ListFolder(path.c_str(), &names)) {
        *message = "cannot read the folder '" + path + "': " + strerror(errno);
        return false;
    }
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return n[0] == '.'; }), names.end());
    std::sort(names.begin(), names.end());
    const std::string prefix = std::strchr(PATH_SEPARATORS, path.back()) ? path : path + "/";
    for (const std::string& name : names) {
        const std::string full = prefix + name;
        PathFacts st;
        if (!PathFactsOf(full.c_str(), true, &st) || st.kind != PathKind::Regular) continue;
        // A playlist in the folder names what it names again: the folder's own files are played.
        if (!IsPlaylist(full) && LooksLikeModule(full)) files->push_back(full);
    }
    return true;
}

bool ExpandPlaylist(const std::string& path, int depth, std::vector<std::string>* files, std::string* message) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        *message = "cannot read the playlist '" + path + "': " + strerror(errno);
        return false;
    }
    const std::string folder = Folder(path);
    char line[4096];
    bool ok = true;
    bool first = true;
    while (ok && fgets(line, sizeof line, f)) {
        std::string entry = line;
        // A UTF-8 byte order mark on the first line, the line's end, spaces around it.
        if (first && entry.compare(0, 3, "\xEF\xBB\xBF") == 0) entry.erase(0, 3);
        first = false;
        while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r' || entry.back() == ' ' || entry.back() == '\t'))
            entry.pop_back();
        const size_t start = entry.find_first_not_of(" \t");
        if (start == std::string::npos || entry[start] == '#') continue;
        entry.erase(0, start);
        if (entry.find("://") != std::string::npos && entry.compare(0, 7, "file://") != 0) {
            fprintf(stderr, "kvdplay: %s: skipped '%s': only files are played\n", path.c_str(), entry.c_str());
            continue;
        }
        if (entry.compare(0, 7, "file://") == 0) entry.erase(0, 7);
        if (!IsAbsolute(entry)) entry = folder + "/" + entry;
        ok = Expand(entry, depth + 1, files, message);
    }
    fclose(f);
    return ok;
}

bool Expand(const std::string& path, int depth, std::vector<std::string>* files, std::string* message) {
    if (depth > MAX_DEPTH) {
        *message = "'" + path + "': playlists and folders nested more than " + std::to_string(MAX_DEPTH) + " deep";
        return false;
    }
    PathFacts st;
    const bool known = PathFactsOf(path.c_str(), true, &st) && st.kind != PathKind::Missing;
    if (known && st.kind == PathKind::Folder) return ExpandFolder(path, files, message);
    if (IsPlaylist(path) && known) return ExpandPlaylist(path, depth, files, message);
    files->push_back(path);   // a module, or a name the player then reports as unreadable
    return true;
}

}  // namespace

bool ExpandPlayArgument(const std::string& path, std::vector<std::string>* files, std::string* message) {
    return Expand(path, 0, files, message);
}
