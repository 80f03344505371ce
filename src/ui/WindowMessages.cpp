// Message boxes of the window.
#include "WindowMessages.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace veltrane::ui {

// CR LF is replaced first. If lone CRs were replaced first, each CR LF would become two line
// breaks.
QString messageDisplayText(const std::string &text)
{
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

MessageResult WindowMessages::show(const std::string &text, const std::string &title, MessageIcon icon,
                                   MessageButtons buttons)
{
    QMessageBox::Icon boxIcon = QMessageBox::NoIcon;
    switch (icon) {
    case MessageIcon::None:
        boxIcon = QMessageBox::NoIcon;
        break;
    case MessageIcon::Warning:
        boxIcon = QMessageBox::Warning;
        break;
    case MessageIcon::Question:
        boxIcon = QMessageBox::Question;
        break;
    case MessageIcon::Information:
        boxIcon = QMessageBox::Information;
        break;
    }
    // Any buttons value other than YesNo gives a single OK button.
    const QMessageBox::StandardButtons boxButtons =
        buttons == MessageButtons::YesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok;
    // The owner may be gone by the time a long run reports; the box then stands on its own.
    QPointer<QWidget> owner(owner_);
    // The box is parented to the owner's top-level window so it centres over it. With no owner it
    // has no parent.
    QMessageBox box(boxIcon, QString::fromStdString(title), messageDisplayText(text), boxButtons,
                    owner ? owner->window() : nullptr);
    box.setObjectName(QStringLiteral("messageBox"));
    // Plain text, so a report containing "<" is not read as markup.
    box.setTextFormat(Qt::PlainText);
    const int answer = box.exec();
    // With Yes and No buttons, any answer other than Yes, including closing the box, counts as No.
    if (buttons == MessageButtons::YesNo)
        return answer == QMessageBox::Yes ? MessageResult::Yes : MessageResult::No;
    return MessageResult::Ok;
}

} // namespace veltrane::ui
