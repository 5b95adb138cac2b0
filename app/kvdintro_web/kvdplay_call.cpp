// kvdplay's subcommands in the page: the worker renders downloads with `render`, the page reads
// a module's facts with `info --json`, each exactly as the native program does them, on the
// files of the page's in-memory file system.
#include <emscripten.h>

#include <cstdio>
#include <string>
#include <vector>

// app/kvdplay/main.cpp's main(), renamed for this program (cmake/web.cmake).
int KvdplayMain(int argc, char** argv);

// Runs kvdplay with a command line whose arguments are separated by newlines (file names from
// the page never hold one: it names them itself); returns kvdplay's exit code. What kvdplay
// prints goes to the module's print and printErr.
extern "C" EMSCRIPTEN_KEEPALIVE int kvd_kvdplay(const char* commandLine) {
    std::vector<std::string> words(1, "kvdplay");
    std::string rest = commandLine ? commandLine : "";
    for (size_t start = 0; start <= rest.size();) {
        const size_t end = rest.find('\n', start);
        words.push_back(rest.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const int code = KvdplayMain(int(words.size()), argv.data());
    // The page reads what was printed when this returns: the last line too, unended.
    std::fflush(stdout);
    std::fflush(stderr);
    return code;
}
