// Message boxes of the window: one QMessageBox per message with the given title, icon and buttons.
#pragma once

#include "host/Messages.h"

#include <QString>

class QWidget;

namespace veltrane::ui {

// CR LF and lone CR as the report texts use them become line breaks; two CRs give one empty line.
QString messageDisplayText(const std::string &text);

class WindowMessages : public MessageSink
{
public:
    explicit WindowMessages(QWidget *owner) : owner_(owner) {}
    MessageResult show(const std::string &text, const std::string &title, MessageIcon icon,
                       MessageButtons buttons) override;

private:
    QWidget *owner_;
};

} // namespace veltrane::ui
