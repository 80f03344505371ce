// Configuration values of the product: names that appear in messages and the addresses the program points to.
#pragma once

#include <string>
#include <string_view>

namespace veltrane {

constexpr std::string_view kProductName = "Veltrane";
constexpr std::string_view kSettingsApplication = "Kestrelby";
constexpr std::string_view kSettingsSection = "Veltrane";

struct AppConfig
{
    std::string supportAddress = "support@kestrelby.com";
    std::string vendorPageAddress = "https://www.kestrelby.com/veltrane";
};

// The title of message boxes without a title of their own: the product name cut back word by word to at most
// 40 characters, always dropping the last word; a name without a blank is kept whole.
std::string applicationTitle(std::string_view productName = kProductName);

} // namespace veltrane
