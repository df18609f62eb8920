// Test helper: reads an image file back with Python's PIL (an independent decoder from Debian)
// and returns "MODE WxH" and the pixels as text, one "r,g,b[,a]" per pixel, top row first.
#pragma once

#include <cstdio>
#include <string>

inline std::string pil_readback(const std::string& path) {
    std::string command =
        "/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
        "print(im.mode, '%dx%d' % im.size); "
        "print(' '.join(','.join(str(c) for c in p) for p in im.getdata()))\" '" + path +
        "' 2>&1";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return "popen failed";
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}
