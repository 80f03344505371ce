// veltrane-cli score TEXT_A TEXT_B: the similarity score of two texts, printed as the shortest decimal.
#include "Cli.h"

#include "engine/Similarity.h"
#include "engine/TextPreparation.h"
#include "host/Error.h"

#include <CLI/CLI.hpp>

#include <array>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace veltrane::cli {

namespace {

// Strict UTF-8 to UTF-16: overlong forms, encoded surrogates, values above U+10FFFF and cut-off sequences are
// refused.
std::optional<std::u16string> utf16FromUtf8(const std::string &in)
{
    std::u16string out;
    // A UTF-16 string never needs more units than the UTF-8 input has bytes (four bytes give two
    // units), so this reserve covers the whole result.
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const unsigned char lead = static_cast<unsigned char>(in[i]);
        std::size_t extra;
        char32_t code;
        char32_t minimum;
        // Leads 0x80 to 0xC1 are refused: 0x80 to 0xBF are continuation bytes and 0xC0 and 0xC1
        // could only start overlong forms; leads from 0xF5 up would exceed U+10FFFF.
        if (lead < 0x80) {
            extra = 0, code = lead, minimum = 0;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            extra = 1, code = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            extra = 2, code = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead < 0xF5) {
            extra = 3, code = lead & 0x07, minimum = 0x10000;
        } else {
            return std::nullopt;
        }
        // Counts the bytes left after the lead; since i is below size the subtraction cannot wrap,
        // and fewer than extra bytes means a cut-off sequence.
        if (in.size() - i - 1 < extra)
            return std::nullopt;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(in[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            // Each continuation byte adds its low six bits below those gathered so far.
            code = (code << 6) | (next & 0x3F);
        }
        // minimum catches overlong three- and four-byte forms the lead test lets through: E0 80 80
        // decodes to 0, below 0x800.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000))
            return std::nullopt;
        // Code points above the Basic Multilingual Plane become a surrogate pair: U+1F600 less
        // 0x10000 is 0xF600, giving 0xD800 + 0x3D = D83D and 0xDC00 + 0x200 = DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
        i += extra + 1;
    }
    return out;
}

// "1", "0", "0.8", "0.67": the score with no trailing zeros.
std::string shortestDecimal(int hundredths)
{
    // Out-of-range values are clamped: 100 or more prints "1", 0 or less prints "0".
    if (hundredths >= 100)
        return "1";
    if (hundredths <= 0)
        return "0";
    // The tens digit always follows "0.", and the units digit only when not zero: 80 gives "0.8",
    // 67 gives "0.67", 5 gives "0.05".
    std::string text = "0." + std::string(1, static_cast<char>('0' + hundredths / 10));
    if (hundredths % 10 != 0)
        text += static_cast<char>('0' + hundredths % 10);
    return text;
}

} // namespace

void addScoreCommand(CLI::App &app, CliContext &context)
{
    auto *command = app.add_subcommand(
        "score", "Print the similarity score (0 to 1) of two texts: their longest common subsequence over their "
                 "mean length, rounded to hundredths");
    // Shared with the callback so the parsed texts and the --ignore value are still there when it
    // runs.
    auto texts = std::make_shared<std::array<std::string, 2>>();
    auto ignore = std::make_shared<std::string>();
    command->add_option("--ignore", *ignore, kIgnoreHelp);
    command->add_option("TEXT_A", (*texts)[0], "The first text (UTF-8)")->required();
    command->add_option("TEXT_B", (*texts)[1], "The second text (UTF-8)")->required();
    command->callback([&context, texts, ignore] {
        const std::optional<engine::MatchOptions> options = matchOptionsOption(*ignore, context, "score");
        // When the --ignore value gives no options the callback returns here, leaving exitCode as
        // it is.
        if (!options)
            return;
        std::array<std::u16string, 2> decoded;
        for (std::size_t i = 0; i < 2; ++i) {
            std::optional<std::u16string> text = utf16FromUtf8((*texts)[i]);
            // Invalid UTF-8 in either text is a usage error (status 2), and the message names
            // which argument held it.
            if (!text) {
                context.err << "veltrane-cli: " << (i == 0 ? "TEXT_A" : "TEXT_B") << " is not valid UTF-8\n";
                context.exitCode = 2;
                return;
            }
            decoded[i] = std::move(*text);
        }
        // An Error thrown while preparing or scoring the texts gives status 1 and its description
        // on the error stream.
        try {
            context.out << shortestDecimal(engine::scoreHundredths(engine::prepareText(decoded[0], *options),
                                                                   engine::prepareText(decoded[1], *options)))
                        << "\n";
            context.exitCode = 0;
        } catch (const Error &e) {
            context.err << "veltrane-cli: " << e.description() << "\n";
            context.exitCode = 1;
        }
    });
}

} // namespace veltrane::cli
