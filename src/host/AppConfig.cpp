// The application title rule.
#include "AppConfig.h"

namespace veltrane {

std::string applicationTitle(std::string_view productName)
{
    std::string title(productName);
    if (title.find(' ') == std::string::npos)
        return title;
    // Drops at least one word per pass, so "A B C" gives "A B"; once no blank is left, the rest
    // stays even when it is over 40 characters.
    do {
        const auto blank = title.rfind(' ');
        if (blank == std::string::npos)
            break;
        title.resize(blank);
    } while (title.size() > 40);
    return title;
}

} // namespace veltrane
