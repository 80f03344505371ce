// The range prompt docked beside the sheet.
#include "RangePromptDialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace veltrane::ui {

// Qt::Tool with setModal(false) lets the window behind stay usable while the prompt is open.
RangePromptDialog::RangePromptDialog(const QString &prompt, Check check, QWidget *parent)
    : QDialog(parent, Qt::Tool), check_(std::move(check)), prompt_(new QLabel(prompt, this)), edit_(new QLineEdit(this)),
      error_(new QLabel(this))
{
    setObjectName(QStringLiteral("rangePromptDialog"));
    setWindowTitle(QStringLiteral("Input"));
    setModal(false);
    setFixedWidth(kWidth);
    setAutoFillBackground(true);
    prompt_->setObjectName(QStringLiteral("promptLabel"));
    // Plain text, so a prompt or a reason containing "<" is shown as written.
    prompt_->setTextFormat(Qt::PlainText);
    prompt_->setWordWrap(true);
    edit_->setObjectName(QStringLiteral("referenceLineEdit"));
    error_->setObjectName(QStringLiteral("promptErrorLabel"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #b00000;"));
    error_->setVisible(false);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    cancel_ = buttons->button(QDialogButtonBox::Cancel);
    ok_->setObjectName(QStringLiteral("okButton"));
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &RangePromptDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &RangePromptDialog::reject);
    // textEdited fires only for the user's typing, so the error stays until the reference is
    // changed by hand; setReference hides it itself because setText does not emit textEdited.
    connect(edit_, &QLineEdit::textEdited, error_, [this] { error_->setVisible(false); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(prompt_);
    layout->addWidget(edit_);
    layout->addWidget(error_);
    layout->addWidget(buttons);
}

QString RangePromptDialog::reference() const
{
    return edit_->text();
}

void RangePromptDialog::setReference(const QString &reference)
{
    edit_->setText(reference);
    // A reference filled in from outside is new, so the last error no longer applies.
    error_->setVisible(false);
}

void RangePromptDialog::accept()
{
    // With no check, any reference is taken, an empty one too.
    const QString problem = check_ ? check_(edit_->text()) : QString();
    if (!problem.isEmpty()) {
        error_->setText(problem);
        error_->setVisible(true);
        // Focus returns to the reference with all of it selected, so typing replaces the text that
        // was refused.
        edit_->setFocus(Qt::OtherFocusReason);
        edit_->selectAll();
        return;
    }
    // Only a reference the check found no problem with closes the dialog as accepted.
    QDialog::accept();
}

} // namespace veltrane::ui
