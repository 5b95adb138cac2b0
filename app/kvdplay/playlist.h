#pragma once
// What play's FILE arguments name, as a list of module files: a module itself, a folder (the
// modules in it, sorted by name, not its subfolders), or an M3U/M3U8 playlist (one entry a
// line, '#' lines skipped, relative entries taken from the playlist's folder; a folder or
// playlist in it is expanded in turn, a few levels deep).
#include <string>
#include <vector>

// Appends the files that path names to files; false with a message for a playlist or folder
// that cannot be read (a missing module is left for the player to report).
bool ExpandPlayArgument(const std::string& path, std::vector<std::string>* files, std::string* message);
