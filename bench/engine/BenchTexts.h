// Generated cell texts for the engine benchmarks: the mixed set (names, companies, addresses, product codes and a
// few long notes), read as UTF-16, and long texts built from it.
#pragma once

#include "host/xlsx/Utf.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace veltrane::bench {

// The first count texts of the generated mixed set (seed 42) of the given size.
inline std::vector<std::u16string> mixedTexts(std::size_t setSize, std::size_t count = static_cast<std::size_t>(-1))
{
    const std::string path = std::string(VELTRANE_BENCH_TEXTS_DIR) + "/mixed-seed42-" + std::to_string(setSize) + ".txt";
    std::ifstream file(path);
    if (!file) {
        std::fprintf(stderr, "cannot read %s (build the benchmark target to generate it)\n", path.c_str());
        std::exit(1);
    }
    std::vector<std::u16string> texts;
    std::string line;
    while (texts.size() < count && std::getline(file, line))
        texts.push_back(xlsx::utf8ToUtf16(line));
    return texts;
}

// count texts of exactly length units: generated texts joined by blanks; every other one a copy of the one before
// with a few units changed, so both near and far pairs occur.
inline std::vector<std::u16string> longTexts(const std::vector<std::u16string> &source, std::size_t length,
                                             std::size_t count)
{
    std::mt19937 random(static_cast<unsigned>(length));
    std::vector<std::u16string> texts;
    while (texts.size() < count) {
        if (!texts.empty() && texts.size() % 2 == 1) {
            std::u16string text = texts.back();
            for (std::size_t e = 0; e < length / 20 + 1; ++e)
                text[random() % text.size()] = static_cast<char16_t>(u'a' + random() % 26);
            texts.push_back(text);
            continue;
        }
        std::u16string text;
        while (text.size() < length) {
            text += source[random() % source.size()];
            text += u' ';
        }
        text.resize(length);
        texts.push_back(text);
    }
    return texts;
}

} // namespace veltrane::bench
