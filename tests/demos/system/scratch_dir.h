// Test helper: runs a test inside a fresh temporary directory (the disk drivers write into the
// working directory) and removes it afterwards.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

struct scratch_dir {
    std::string path;
    std::string previous;
    scratch_dir() {
        char name[] = "/tmp/quil_disk_test_XXXXXX";
        path = mkdtemp(name);
        char cwd[4096];
        previous = getcwd(cwd, sizeof cwd) ? cwd : "/";
        if (chdir(path.c_str()) != 0) path.clear();
    }
    ~scratch_dir() {
        if (chdir(previous.c_str()) != 0) return;
        std::string command = "rm -rf '" + path + "'";
        if (system(command.c_str()) != 0) perror("rm");
    }
    static bool exists(const std::string& file) { return access(file.c_str(), F_OK) == 0; }
    static std::vector<uint8_t> read(const std::string& file) {
        std::vector<uint8_t> bytes;
        FILE* f = fopen(file.c_str(), "rb");
        if (!f) return bytes;
        int c;
        while ((c = fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
        fclose(f);
        return bytes;
    }
    // The standard output of a python3 command line run on the file.
    static std::string python(const std::string& script, const std::string& file) {
        std::string command = "/usr/bin/python3 -c \"" + script + "\" '" + file + "' 2>&1";
        std::string out;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return out;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
        return out;
    }
    // Number of directory entries whose name ends with the suffix.
    static int count(const char* suffix);
};

#include <dirent.h>
#include <cstring>

inline int scratch_dir::count(const char* suffix) {
    int n = 0;
    DIR* d = opendir(".");
    if (!d) return 0;
    size_t k = strlen(suffix);
    while (dirent* e = readdir(d)) {
        size_t len = strlen(e->d_name);
        if (len >= k && strcmp(e->d_name + len - k, suffix) == 0) n++;
    }
    closedir(d);
    return n;
}
