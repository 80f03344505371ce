// The embedded workbook engine as a spreadsheet host: each instance opens workbook files, answers range prompts
// through a RangePrompt, and tells a HostObserver what changes.
#pragma once

#include "host/Host.h"

namespace veltrane::xlsx {

class XlsxApplicationFactory : public host::ApplicationFactory
{
public:
    explicit XlsxApplicationFactory(host::RangePrompt *prompt = nullptr, host::HostObserver *observer = nullptr)
        : prompt_(prompt), observer_(observer)
    {
    }
    host::ApplicationPtr create() override;

private:
    host::RangePrompt *prompt_;
    host::HostObserver *observer_;
};

} // namespace veltrane::xlsx
