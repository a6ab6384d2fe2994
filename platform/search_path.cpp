#include "platform/search_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

namespace platform {

const char* SearchPath(const char* from_environment) {
    return from_environment && *from_environment ? from_environment : kDefaultSearchPath;
}

bool IsProgram(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string FindOnSearchPath(const std::string& name, const std::string& search_path) {
    size_t start = 0;
    for (;;) {
        const size_t colon = search_path.find(':', start);
        const size_t end = colon == std::string::npos ? search_path.size() : colon;
        const std::string dir = search_path.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = (std::filesystem::path(dir) / name).string();
            if (IsProgram(candidate)) return candidate;
        }
        if (colon == std::string::npos) return "";
        start = colon + 1;
    }
}

std::string FindDriverProgram(const std::string& name, const std::string& search_path,
                              const std::string& program_dir) {
    if (IsProgram("./" + name)) return "./" + name;
    std::string found = FindOnSearchPath(name, search_path);
    if (!found.empty()) return found;
    if (!program_dir.empty() && IsProgram(program_dir + "/" + name))
        return program_dir + "/" + name;
    return "";
}

std::string ProgramDirectory() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string exe(buf, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "" : exe.substr(0, slash);
}

}  // namespace platform
