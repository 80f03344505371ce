// Generated cell texts for the engine benchmarks: the mixed set (names, companies, addresses, product codes and a
// few long notes), read as UTF-16, and long texts built from it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace veltrane::bench {

inline std::u16string utf16FromUtf8(const std::string &in)
{
    std::u16string out;
    for (std::size_t i = 0; i < in.size();) {
        const unsigned char lead = static_cast<unsigned char>(in[i]);
        std::size_t extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t code = extra == 0 ? lead : extra == 1 ? (lead & 0x1F) : extra == 2 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t k = 1; k <= extra && i + k < in.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(in[i + k]) & 0x3F);
        i += extra + 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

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
        texts.push_back(utf16FromUtf8(line));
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
