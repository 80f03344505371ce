// The range prompt, docked in the workbook window beside the sheet: the prompt text, the reference (filled in by
// selecting cells in the sheet, or typed), OK and Cancel. The sheet stays usable while it waits; Enter and Esc in the
// sheet answer it as OK and Cancel do. Its error text wraps at the prompt's width.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace veltrane::ui {

class RangePromptDialog : public QDialog
{
    Q_OBJECT
public:
    // accept checks the reference: it returns an empty text when the reference can be taken, or why it cannot.
    using Check = std::function<QString(const QString &reference)>;

    // On its own the prompt floats as a tool window; WorkbookWindow::dockPrompt makes it a panel beside the sheet.
    RangePromptDialog(const QString &prompt, Check check, QWidget *parent = nullptr);

    static constexpr int kWidth = 300;

    QString reference() const;
    QLineEdit *referenceEdit() const { return edit_; }
    QLabel *errorLabel() const { return error_; }
    QPushButton *okButton() const { return ok_; }
    QPushButton *cancelButton() const { return cancel_; }

public slots:
    void setReference(const QString &reference);
    void accept() override;

private:
    Check check_;
    QLabel *prompt_;
    QLineEdit *edit_;
    QLabel *error_;
    QPushButton *ok_;
    QPushButton *cancel_;
};

} // namespace veltrane::ui
