// Reads the hex fixtures of tests/data: byte pairs separated by white space, "#" comments to the end of a line.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<uint8_t> readHexFixture(const std::string& path)
{
    std::ifstream file(path);
    std::vector<uint8_t> bytes;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string word;
        while (words >> word) {
            bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
        }
    }
    return bytes;
}
